#include "auth_backend.h"

#include "backend/backend_client.h"
#include "google_desktop_auth.h"

bool ClientAuthBackend::hasSession() const { return m_client.auth().currentSession().has_value(); }

QString ClientAuthBackend::sessionEmail() const
{
    const std::optional<AuthSession> &session = m_client.auth().currentSession();
    return session ? session->user().email() : QString();
}

QCoro::Task<AuthResponse> ClientAuthBackend::signUp(QString email, QString password, QJsonObject data)
{
    co_return co_await m_client.auth().signUp(email, password, data);
}

QCoro::Task<void> ClientAuthBackend::signInWithPassword(QString email, QString password)
{
    co_await m_client.auth().signInWithPassword(email, password);
}

QCoro::Task<void> ClientAuthBackend::resendSignupCode(QString email)
{
    co_await m_client.auth().resend(OtpType::Signup, email);
}

QCoro::Task<void> ClientAuthBackend::sendSignInCode(QString email)
{
    co_await m_client.auth().signInWithOtp(email, false);
}

QCoro::Task<void> ClientAuthBackend::verifyCode(QString email, QString code, OtpType type)
{
    co_await m_client.auth().verifyOtp(email, code, type);
}

QCoro::Task<void> ClientAuthBackend::updatePassword(QString password)
{
    co_await m_client.auth().updatePassword(password);
}

QCoro::Task<void> ClientAuthBackend::signOut() { co_await m_client.auth().signOut(SignOutScope::Local); }

QCoro::Task<void> ClientAuthBackend::signInWithGoogle()
{
    co_await signInWithGoogleDesktop(m_client, GoogleDesktopOptions::defaults());
}

QCoro::Task<QList<AuthFactor>> ClientAuthBackend::listFactors()
{
    // The session's user may predate an enrolment made elsewhere: read the factors fresh.
    co_return co_await m_client.auth().listFactors();
}

QCoro::Task<TotpEnrollment> ClientAuthBackend::enrollTotp(QString issuer, QString friendlyName)
{
    co_return co_await m_client.auth().enrollTotp(issuer, friendlyName);
}

QCoro::Task<void> ClientAuthBackend::challengeAndVerify(QString factorId, QString code)
{
    co_await m_client.auth().challengeAndVerify(factorId, code);
}

QCoro::Task<QJsonValue> ClientAuthBackend::rpc(QString name) { co_return co_await m_client.rpc(name); }
