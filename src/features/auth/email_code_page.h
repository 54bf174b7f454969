#pragma once

#include "email_verification.h"
#include "page_support.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>

class Scheduler;

/**
 * The e-mail code screen: confirms a registration, or in reset mode signs in with the code and sets
 * a new password. Success leaves through the router's auth event, except a reset, which holds the
 * screen until the new password is saved and then goes to "/" itself.
 */
class EmailCodePageModel : public AuthPageModel
{
    Q_OBJECT
    QML_ELEMENT
    /** The navigation's extra; an EmailCodeRequest or anything else (none). */
    Q_PROPERTY(QVariant request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(QString code MEMBER m_code NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword MEMBER m_newPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString email READ email NOTIFY requestChanged)
    Q_PROPERTY(bool resetMode READ resetMode NOTIFY requestChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(int cooldown READ cooldown NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    static constexpr int cooldownSeconds = 60;

    explicit EmailCodePageModel(QObject *parent = nullptr);
    ~EmailCodePageModel() override;

    [[nodiscard]] QVariant request() const { return m_requestExtra; }
    void setRequest(const QVariant &extra);
    void setScheduler(Scheduler *scheduler) { m_scheduler = scheduler; }

    /** The request's address, else the signed-in user's, else empty. */
    [[nodiscard]] QString email() const;
    [[nodiscard]] OtpType type() const;
    [[nodiscard]] bool resetMode() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int cooldown() const { return m_cooldown; }
    [[nodiscard]] QString message() const { return m_message; }

    /** The hint under the address, with the sender of the code messages, in the interface language. */
    Q_INVOKABLE QString codeHint() const;

    /** Once the page shows: sends a code, or starts the cooldown when the caller just sent one. */
    Q_INVOKABLE void start();
    Q_INVOKABLE void send();
    Q_INVOKABLE void verify();
    /** Back to the sign-in page, signing out first when signed in. */
    Q_INVOKABLE void cancel();

    QCoro::Task<void> sendNow();
    QCoro::Task<void> verifyNow();
    QCoro::Task<void> cancelNow();

signals:
    void requestChanged();
    void fieldsChanged();
    void stateChanged();

private:
    using Action = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> run(Action action);
    void startCooldown();
    void setMessage(const QString &text);
    void releaseHold();

    QVariant m_requestExtra;
    std::optional<EmailCodeRequest> m_request;
    QString m_code;
    QString m_newPassword;
    bool m_busy = false;
    int m_cooldown = 0;
    quint64 m_timer = 0;
    QString m_message;
    Scheduler *m_scheduler = nullptr;
    /** The reset's code was accepted; what remains is saving the new password. */
    bool m_codeAccepted = false;
    bool m_holding = false;
};
