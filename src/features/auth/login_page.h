#pragma once

#include "page_support.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>

/**
 * The sign-in card: password sign-in, registration, the start of a password reset and the desktop
 * Google sign-in. A sign-in that yields a session needs no navigation: the router follows the
 * auth event. Every backend action runs through one runner with the busy flag and one feedback line.
 */
class LoginPageModel : public AuthPageModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER m_email NOTIFY fieldsChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY fieldsChanged)
    Q_PROPERTY(QString fullName MEMBER m_fullName NOTIFY fieldsChanged)
    Q_PROPERTY(bool registerMode READ registerMode NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY stateChanged)
    /**
     * A notice of how this page came to be shown (Greek, for I18n.trf with serverNoticeArgs): the
     * configured server was ignored, the account was deleted. Each is said once, by one page.
     */
    Q_PROPERTY(QString serverNotice READ serverNotice NOTIFY stateChanged)
    Q_PROPERTY(QStringList serverNoticeArgs READ serverNoticeArgs NOTIFY stateChanged)
public:
    using Action = std::function<QCoro::Task<void>()>;

    explicit LoginPageModel(QObject *parent = nullptr);

    [[nodiscard]] bool registerMode() const { return m_registerMode; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    /** "Ξανά" is offered: an action failed and nothing runs. */
    [[nodiscard]] bool canRetry() const { return m_lastFailed && !m_busy; }
    [[nodiscard]] QString serverNotice() const { return m_serverNotice; }
    [[nodiscard]] QStringList serverNoticeArgs() const { return m_serverNoticeArgs; }

    /** Sign-in or registration, by the mode at the time it runs. */
    Q_INVOKABLE void submit();
    Q_INVOKABLE void forgotPassword();
    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleMode();
    /** Greek and English swap; allowed while busy. */
    Q_INVOKABLE void switchLanguage();

    /** The Greek text shown for a message of the authentication server. */
    [[nodiscard]] static QString translate(const QString &serverMessage);

    /** Runs an action with the busy flag; its failure becomes the feedback line. */
    QCoro::Task<void> run(Action action);

signals:
    void fieldsChanged();
    void stateChanged();

private:
    QCoro::Task<void> submitNow();

    QString m_email;
    QString m_password;
    QString m_fullName;
    bool m_registerMode = false;
    bool m_busy = false;
    QString m_errorText;
    Action m_lastFailed;
    QString m_serverNotice;
    QStringList m_serverNoticeArgs;
};
