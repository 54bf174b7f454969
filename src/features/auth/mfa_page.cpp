#include "mfa_page.h"

#include "auth_backend.h"
#include "backend_errors.h"
#include "clock.h"
#include "i18n.h"

#include <QJsonObject>
#include <QRegularExpression>

MfaPageModel::MfaPageModel(QObject *parent) : AuthPageModel(parent) {}

void MfaPageModel::load() { loadNow(); }
void MfaPageModel::enroll() { enrollNow(); }
void MfaPageModel::verify() { verifyNow(); }
void MfaPageModel::signOut() { signOutNow(); }
void MfaPageModel::proceed() { go(QStringLiteral("/")); }

void MfaPageModel::toggleSecret()
{
    m_showSecret = !m_showSecret;
    emit stateChanged();
}

QCoro::Task<void> MfaPageModel::loadNow()
{
    QPointer<MfaPageModel> self(this);
    AuthBackend *auth = backend();
    try {
        if (!auth)
            throw NetworkError(QStringLiteral("The backend client is not running"));
        const QList<AuthFactor> factors = co_await auth->listFactors();
        if (!self)
            co_return;
        m_factorId.clear();
        for (const AuthFactor &factor : factors) {
            if (factor.factorType == u"totp" && factor.isVerified()) {
                m_factorId = factor.id;
                break;
            }
        }
        m_loaded = true;
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = I18n::tr(QStringLiteral("Δεν φορτώθηκαν οι ρυθμίσεις 2FA. Δοκιμάστε ξανά."));
    }
    emit stateChanged();
}

QCoro::Task<void> MfaPageModel::enrollNow()
{
    QPointer<MfaPageModel> self(this);
    AuthBackend *auth = backend();
    m_busy = true;
    emit stateChanged();
    const qint64 nowMs = (m_clock ? *m_clock : Clock::instance()).now().toMSecsSinceEpoch();
    try {
        if (!auth)
            throw NetworkError(QStringLiteral("The backend client is not running"));
        const TotpEnrollment factor =
            co_await auth->enrollTotp(issuer, QStringLiteral("Brontavela ") + QString::number(nowMs));
        if (!self)
            co_return;
        m_factorId = factor.id;
        m_secret = factor.secret;
        m_showSecret = false;
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = I18n::tr(QStringLiteral("Δεν ενεργοποιήθηκε το 2FA. Δοκιμάστε ξανά."));
    }
    m_busy = false;
    emit stateChanged();
}

QCoro::Task<void> MfaPageModel::verifyNow()
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    if (!m_verified && (m_factorId.isEmpty() || !sixDigits.match(m_code).hasMatch()))
        co_return;
    if (m_busy)
        co_return;
    QPointer<MfaPageModel> self(this);
    AuthBackend *auth = backend();
    const QString factorId = m_factorId;
    const QString code = m_code;
    m_busy = true;
    emit stateChanged();
    try {
        if (!auth)
            throw NetworkError(QStringLiteral("The backend client is not running"));
        if (!m_verified) {
            co_await auth->challengeAndVerify(factorId, code);
            const QJsonValue policy = co_await auth->rpc(QStringLiteral("mfa_policy"));
            const QJsonObject answer = policy.toObject();
            if (policy.isObject() && answer.value(u"admin") == QJsonValue(true)
                && answer.value(u"rollout_pending") == QJsonValue(true))
                co_await auth->rpc(QStringLiteral("activate_admin_mfa"));
            if (!self)
                co_return;
            m_verified = true;
            m_secret.clear();
            m_showSecret = false;
            m_code.clear();
            emit codeChanged();
        }
        if (const std::optional<QString> owed = PasswordResetHold::owed()) {
            try {
                co_await auth->updatePassword(*owed);
            } catch (...) {
                if (self)
                    m_errorText = I18n::tr(QStringLiteral("Ο νέος κωδικός πρόσβασης δεν αποθηκεύτηκε. Πάτησε ξανά «Επαλήθευση» για νέα προσπάθεια."));
                throw;
            }
            PasswordResetHold::clearOwed();
            if (!self)
                co_return;
            m_passwordSaved = true;
        } else {
            go(QStringLiteral("/"));
        }
    } catch (...) {
        if (!self)
            co_return;
        if (!m_verified)
            m_errorText = I18n::tr(QStringLiteral("Ο κωδικός δεν επαληθεύτηκε. Ελέγξτε την ώρα της συσκευής και δοκιμάστε νέο κωδικό."));
        m_busy = false;
        emit stateChanged();
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    emit stateChanged();
}

QCoro::Task<void> MfaPageModel::signOutNow()
{
    QPointer<MfaPageModel> self(this);
    AuthBackend *auth = backend();
    if (!auth || m_busy)
        co_return;
    m_busy = true;
    emit stateChanged();
    // Signing out gives up the reset: its new password is not kept for a later sign-in.
    PasswordResetHold::clearOwed();
    try {
        co_await auth->signOut();
    } catch (...) {
        // Signing out locally does not fail in practice; the router follows the auth event.
    }
    if (!self)
        co_return;
    m_busy = false;
    emit stateChanged();
}
