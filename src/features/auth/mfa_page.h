#pragma once

#include "auth_services.h"
#include "page_support.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class Clock;

/**
 * The second-factor screen: finds the user's verified TOTP factor or enrols one (its secret shown
 * only on request), verifies a six-digit code, finishes an administrator's roll-out when the
 * backend asks for it, and then goes to "/".
 */
class MfaPageModel : public AuthPageModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code MEMBER m_code NOTIFY codeChanged)
    Q_PROPERTY(QString factorId READ factorId NOTIFY stateChanged)
    Q_PROPERTY(QString secret READ secret NOTIFY stateChanged)
    Q_PROPERTY(bool hasSecret READ hasSecret NOTIFY stateChanged)
    Q_PROPERTY(bool showSecret READ showSecret NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    /** A password reset waits for this page: its new password is saved after the code. */
    Q_PROPERTY(bool savesPassword READ savesPassword NOTIFY stateChanged)
    /** That password was saved; the page stays to say so until the user goes on. */
    Q_PROPERTY(bool passwordSaved READ passwordSaved NOTIFY stateChanged)
public:
    static inline const QString issuer = QStringLiteral("Zelqor Brontavela");

    explicit MfaPageModel(QObject *parent = nullptr);
    void setClock(Clock *clock) { m_clock = clock; }

    [[nodiscard]] QString factorId() const { return m_factorId; }
    [[nodiscard]] QString secret() const { return m_showSecret ? m_secret : QString(); }
    [[nodiscard]] bool hasSecret() const { return !m_secret.isEmpty(); }
    [[nodiscard]] bool showSecret() const { return m_showSecret; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] bool savesPassword() const { return PasswordResetHold::owed().has_value(); }
    [[nodiscard]] bool passwordSaved() const { return m_passwordSaved; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void enroll();
    Q_INVOKABLE void verify();
    Q_INVOKABLE void toggleSecret();
    Q_INVOKABLE void signOut();
    /** After the saved password was confirmed: on to "/". */
    Q_INVOKABLE void proceed();

    QCoro::Task<void> loadNow();
    QCoro::Task<void> enrollNow();
    QCoro::Task<void> verifyNow();
    QCoro::Task<void> signOutNow();

signals:
    void codeChanged();
    void stateChanged();

private:
    QString m_code;
    QString m_factorId;
    QString m_secret;
    QString m_errorText;
    bool m_busy = false;
    bool m_loaded = false;
    bool m_showSecret = false;
    /** The code was accepted (aal2); only the owed password may remain to save. */
    bool m_verified = false;
    bool m_passwordSaved = false;
    Clock *m_clock = nullptr;
};
