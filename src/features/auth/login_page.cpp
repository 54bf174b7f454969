#include "login_page.h"

#include "app_settings.h"
#include "auth_services.h"
#include "auth_backend.h"
#include "backend_errors.h"
#include "connection.h"
#include "email_verification.h"
#include "i18n.h"

#include <QJsonObject>

namespace {
QString verifyPath() { return QStringLiteral("/verify-email"); }
}

LoginPageModel::LoginPageModel(QObject *parent) : AuthPageModel(parent)
{
    std::tie(m_serverNotice, m_serverNoticeArgs) = ServerNotice::take();
    // A notice set while this page is up is meant for it (the end of a session that built it).
    connect(ServerNoticeBoard::instance(), &ServerNoticeBoard::posted, this, [this] {
        std::tie(m_serverNotice, m_serverNoticeArgs) = ServerNotice::take();
        emit stateChanged();
    });
}

QString LoginPageModel::translate(const QString &serverMessage)
{
    if (serverMessage == u"Invalid login credentials")
        return I18n::tr(QStringLiteral("Λάθος email ή κωδικός."));
    if (serverMessage == u"User already registered")
        return I18n::tr(QStringLiteral("Υπάρχει ήδη λογαριασμός με αυτό το email. Συνδέσου ή πάτησε «Ξέχασα τον κωδικό»."));
    if (serverMessage == u"Email not confirmed")
        return I18n::tr(QStringLiteral("Το email δεν έχει επιβεβαιωθεί ακόμα."));
    if (serverMessage.contains(u"Password should be"))
        return I18n::tr(QStringLiteral("Ο κωδικός πρέπει να έχει τουλάχιστον 12 χαρακτήρες."));
    return connectionMessage(AuthError(AuthError::Kind::Api, serverMessage));
}

QCoro::Task<void> LoginPageModel::run(Action action)
{
    if (m_busy)
        co_return;
    QPointer<LoginPageModel> self(this);
    m_lastFailed = nullptr;
    m_busy = true;
    m_errorText.clear();
    emit stateChanged();
    std::exception_ptr failure;
    QString text;
    try {
        co_await action();
    } catch (const AuthError &error) {
        failure = std::current_exception();
        text = classifyConnectionError(error) == ConnectionFailure::session ? translate(error.message())
                                                                             : connectionMessage(error);
    } catch (const std::exception &error) {
        failure = std::current_exception();
        text = connectionMessage(error);
    } catch (...) {
        failure = std::current_exception();
        text = connectionMessage(failure);
    }
    if (!self)
        co_return;
    if (failure) {
        m_lastFailed = action;
        m_errorText = text;
    }
    m_busy = false;
    emit stateChanged();
}

void LoginPageModel::submit()
{
    QPointer<LoginPageModel> self(this);
    // The fields and the mode are read when the action runs, so a retry uses what is typed then.
    run([self]() -> QCoro::Task<void> {
        if (self)
            co_await self->submitNow();
    });
}

QCoro::Task<void> LoginPageModel::submitNow()
{
    QPointer<LoginPageModel> self(this);
    AuthBackend *auth = backend();
    if (!auth)
        throw NetworkError(QStringLiteral("The backend client is not running"));
    const QString email = m_email.trimmed();
    const QString password = m_password;
    if (m_registerMode) {
        QJsonObject data;
        const QString name = m_fullName.trimmed();
        if (!name.isEmpty())
            data.insert(QStringLiteral("full_name"), name);
        const AuthResponse response = co_await auth->signUp(email, password, data);
        if (response.session || !self)
            co_return;
        const std::optional<QJsonArray> identities =
            response.user ? response.user->identities() : std::optional<QJsonArray>();
        if (identities && identities->isEmpty()) {
            m_registerMode = false;
            m_errorText = translate(QStringLiteral("User already registered"));
            emit stateChanged();
            co_return;
        }
        go(verifyPath(), EmailCodeRequest{email, OtpType::Signup, false, false}.toExtra());
        co_return;
    }
    try {
        co_await auth->signInWithPassword(email, password);
    } catch (const AuthError &error) {
        if (error.message() != u"Email not confirmed")
            throw;
    }
    // Only the unconfirmed address gets here without a session.
    if (self && !auth->hasSession())
        go(verifyPath(), EmailCodeRequest{email, OtpType::Signup, true, false}.toExtra());
}

void LoginPageModel::forgotPassword()
{
    const QString email = m_email.trimmed();
    if (email.contains(u'@')) {
        go(verifyPath(), EmailCodeRequest{email, OtpType::Email, true, true}.toExtra());
        return;
    }
    m_errorText = I18n::tr(QStringLiteral("Γράψε πρώτα το email σου."));
    emit stateChanged();
}

void LoginPageModel::signInWithGoogle()
{
    QPointer<LoginPageModel> self(this);
    run([self]() -> QCoro::Task<void> {
        AuthBackend *auth = self ? self->backend() : nullptr;
        if (!auth)
            throw NetworkError(QStringLiteral("The backend client is not running"));
        co_await auth->signInWithGoogle();
    });
}

void LoginPageModel::retry()
{
    if (m_lastFailed && !m_busy)
        run(m_lastFailed);
}

void LoginPageModel::toggleMode()
{
    if (m_busy)
        return;
    m_registerMode = !m_registerMode;
    emit stateChanged();
}

void LoginPageModel::switchLanguage()
{
    AppSettings *settings = AppSettings::instance();
    AppSettings::Change change;
    change.lang = settings->lang() == AppLang::el ? AppLang::en : AppLang::el;
    settings->update(change);
}
