#include "email_code_page.h"

#include "auth_backend.h"
#include "auth_services.h"
#include "backend_errors.h"
#include "clock.h"
#include "config.h"
#include "connection.h"
#include "i18n.h"

#include <QRegularExpression>

namespace {

bool isSixDigits(const QString &code)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(code).hasMatch();
}

QString passwordRule() { return QStringLiteral("Ο κωδικός πρέπει να έχει τουλάχιστον 12 χαρακτήρες."); }

/** A failure of saving the new password: not about the code, which was already accepted. */
class PasswordUpdateFailure : public std::exception
{
public:
    explicit PasswordUpdateFailure(std::exception_ptr cause) : cause(std::move(cause)) {}
    std::exception_ptr cause;
};

} // namespace

EmailCodePageModel::EmailCodePageModel(QObject *parent) : AuthPageModel(parent) {}

EmailCodePageModel::~EmailCodePageModel()
{
    if (m_timer)
        (m_scheduler ? *m_scheduler : Scheduler::instance()).cancel(m_timer);
    releaseHold();
}

void EmailCodePageModel::setRequest(const QVariant &extra)
{
    m_requestExtra = extra;
    m_request = EmailCodeRequest::fromExtra(extra);
    emit requestChanged();
}

QString EmailCodePageModel::email() const
{
    if (m_request)
        return m_request->email;
    AuthBackend *auth = backend();
    return auth ? auth->sessionEmail() : QString();
}

OtpType EmailCodePageModel::type() const { return m_request ? m_request->effectiveType() : OtpType::Email; }

bool EmailCodePageModel::resetMode() const { return m_request && m_request->effectiveNewPassword(); }

void EmailCodePageModel::setMessage(const QString &text)
{
    m_message = text;
    emit stateChanged();
}

void EmailCodePageModel::releaseHold()
{
    if (m_holding)
        PasswordResetHold::set(false);
    m_holding = false;
}

QString EmailCodePageModel::codeHint() const
{
    return I18n::tr(QStringLiteral("Γράψε τον κωδικό από το email του ") + AppConfig::contactEmail()
                    + QStringLiteral(". Ισχύει για 10 λεπτά. Έλεγξε και τα ανεπιθύμητα."));
}

void EmailCodePageModel::start()
{
    if (!m_request || m_request->effectiveSendOnOpen())
        send();
    else
        startCooldown();
}

void EmailCodePageModel::startCooldown()
{
    Scheduler &scheduler = m_scheduler ? *m_scheduler : Scheduler::instance();
    if (m_timer)
        scheduler.cancel(m_timer);
    m_cooldown = cooldownSeconds;
    emit stateChanged();
    m_timer = scheduler.periodic(std::chrono::seconds(1), [this, &scheduler] {
        if (m_cooldown > 0) {
            --m_cooldown;
            emit stateChanged();
        }
        if (m_cooldown <= 0) {
            scheduler.cancel(m_timer);
            m_timer = 0;
        }
    }, this);
}

QCoro::Task<void> EmailCodePageModel::run(Action action)
{
    if (m_busy)
        co_return;
    QPointer<EmailCodePageModel> self(this);
    m_busy = true;
    m_message.clear();
    emit stateChanged();
    QString text;
    try {
        co_await action();
    } catch (const PasswordUpdateFailure &failure) {
        try {
            std::rethrow_exception(failure.cause);
        } catch (const AuthError &error) {
            text = error.kind() == AuthError::Kind::WeakPassword || error.message().contains(u"Password should be")
                ? I18n::tr(passwordRule())
                : connectionMessage(error);
        } catch (...) {
            text = connectionMessage(std::current_exception());
        }
    } catch (const AuthError &error) {
        if (error.status() == 429)
            text = I18n::tr(QStringLiteral("Περίμενε λίγο πριν ζητήσεις νέο κωδικό."));
        else if (classifyConnectionError(error) == ConnectionFailure::session)
            text = I18n::tr(QStringLiteral("Ο κωδικός δεν είναι σωστός ή έχει λήξει. Ζήτησε νέο κωδικό."));
        else
            text = connectionMessage(error);
    } catch (...) {
        text = connectionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy = false;
    if (!text.isEmpty())
        m_message = text;
    emit stateChanged();
}

void EmailCodePageModel::send()
{
    QPointer<EmailCodePageModel> self(this);
    run([self]() -> QCoro::Task<void> {
        if (self)
            co_await self->sendNow();
    });
}

QCoro::Task<void> EmailCodePageModel::sendNow()
{
    QPointer<EmailCodePageModel> self(this);
    const QString address = email();
    AuthBackend *auth = backend();
    if (address.isEmpty() || m_cooldown > 0 || !auth)
        co_return;
    if (type() == OtpType::Signup)
        co_await auth->resendSignupCode(address);
    else
        co_await auth->sendSignInCode(address);
    if (!self)
        co_return;
    startCooldown();
    m_message = I18n::tr(QStringLiteral("Στάλθηκε νέος κωδικός στο email σου."));
    emit stateChanged();
}

void EmailCodePageModel::verify()
{
    QPointer<EmailCodePageModel> self(this);
    run([self]() -> QCoro::Task<void> {
        if (self)
            co_await self->verifyNow();
    });
}

QCoro::Task<void> EmailCodePageModel::verifyNow()
{
    QPointer<EmailCodePageModel> self(this);
    AuthBackend *auth = backend();
    const bool reset = resetMode();
    const QString code = m_code.trimmed();
    const QString password = m_newPassword;
    if (!m_codeAccepted && !isSixDigits(code)) {
        m_message = I18n::tr(QStringLiteral("Γράψε τον εξαψήφιο κωδικό."));
        co_return;
    }
    if (reset && password.size() < 12) {
        m_message = I18n::tr(passwordRule());
        co_return;
    }
    if (!auth)
        throw NetworkError(QStringLiteral("The backend client is not running"));
    if (!m_codeAccepted) {
        if (reset) {
            // Raised before the new session is announced, so the router does not leave mid-reset.
            PasswordResetHold::set(true);
            m_holding = true;
        }
        try {
            co_await auth->verifyCode(email(), code, type());
        } catch (...) {
            if (self)
                self->releaseHold();
            else if (reset)
                PasswordResetHold::set(false);
            throw;
        }
        if (!reset)
            co_return;
        if (self)
            m_codeAccepted = true;
    }
    bool needsSecondFactor = false;
    try {
        co_await auth->updatePassword(password);
    } catch (const AuthError &error) {
        if (error.code() != u"insufficient_aal")
            throw PasswordUpdateFailure(std::current_exception());
        needsSecondFactor = true;
    } catch (...) {
        // The user is signed in and stays on this page to try the new password again.
        throw PasswordUpdateFailure(std::current_exception());
    }
    if (needsSecondFactor) {
        // The account has a second factor and the code's session is only at aal1: the password is
        // saved by the second-factor page once the session is at aal2. Saving it again here
        // would only be refused again.
        PasswordResetHold::owe(password);
        if (!self) {
            PasswordResetHold::set(false);
            co_return;
        }
        m_codeAccepted = false;
        releaseHold();
        go(QStringLiteral("/")); // the router's redirect leads to the second factor
        co_return;
    }
    if (!self) {
        PasswordResetHold::set(false);
        co_return;
    }
    m_codeAccepted = false;
    releaseHold();
    go(QStringLiteral("/"));
}

void EmailCodePageModel::cancel()
{
    QPointer<EmailCodePageModel> self(this);
    run([self]() -> QCoro::Task<void> {
        if (self)
            co_await self->cancelNow();
    });
}

QCoro::Task<void> EmailCodePageModel::cancelNow()
{
    QPointer<EmailCodePageModel> self(this);
    AuthBackend *auth = backend();
    releaseHold();
    m_codeAccepted = false;
    PasswordResetHold::clearOwed();
    if (auth && auth->hasSession())
        co_await auth->signOut();
    if (self)
        go(QStringLiteral("/login"));
}
