/*
 * Plays a scripted sign-in server, so page models can be tested without a network. Each operation
 * formats its arguments as one line and awaits step(), which records the line, waits if the gate
 * is closed, then throws the failure queued for that operation, if there is one. Code after the
 * co_await runs only on success, so a failed operation leaves the session as it was. A test fills
 * the fields first, calls the model, then reads calls.
 */
#pragma once

#include "auth_backend.h"
#include "backend/async_wait.h"
#include "backend_errors.h"

#include <QHash>
#include <QJsonDocument>
#include <QStringList>

#include <exception>
#include <memory>

/** Records every call as one line and answers as scripted: a failure per operation, or success. */
class FakeAuthBackend final : public AuthBackend
{
public:
    QStringList calls;
    // The key is the op given to step(), such as "otp"; for an rpc it is the called name itself.
    QHash<QString, std::exception_ptr> failures; ///< by operation name; used once
    bool session = false;
    QString email;
    AuthResponse signUpAnswer;
    QList<AuthFactor> factors;
    QJsonValue policy;
    /** While set and closed, the next operation waits on it. */
    std::shared_ptr<Latch> gate;

    [[nodiscard]] bool hasSession() const override { return session; }
    [[nodiscard]] QString sessionEmail() const override { return session ? email : QString(); }

    QCoro::Task<AuthResponse> signUp(QString e, QString password, QJsonObject data) override
    {
        co_await step(QStringLiteral("signUp %1 [%2] %3").arg(e, password, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))), u"signUp");
        // An answer with only a user, as when the email must still be confirmed, leaves the
        // session off.
        if (signUpAnswer.session)
            session = true;
        co_return signUpAnswer;
    }
    QCoro::Task<void> signInWithPassword(QString e, QString password) override
    {
        co_await step(QStringLiteral("signIn %1 [%2]").arg(e, password), u"signIn");
        session = true;
    }
    QCoro::Task<void> resendSignupCode(QString e) override { co_await step(QStringLiteral("resend ") + e, u"resend"); }
    QCoro::Task<void> sendSignInCode(QString e) override { co_await step(QStringLiteral("otp ") + e, u"otp"); }
    QCoro::Task<void> verifyCode(QString e, QString code, OtpType type) override
    {
        co_await step(QStringLiteral("verify %1 %2 %3").arg(e, code, otpTypeKey(type)), u"verify");
        session = true;
    }
    QCoro::Task<void> updatePassword(QString password) override
    {
        co_await step(QStringLiteral("password [%1]").arg(password), u"password");
    }
    QCoro::Task<void> signOut() override
    {
        co_await step(QStringLiteral("signOut"), u"signOut");
        session = false;
    }
    QCoro::Task<void> signInWithGoogle() override { co_await step(QStringLiteral("google"), u"google"); }
    QCoro::Task<QList<AuthFactor>> listFactors() override
    {
        co_await step(QStringLiteral("factors"), u"factors");
        co_return factors;
    }
    QCoro::Task<TotpEnrollment> enrollTotp(QString issuer, QString name) override
    {
        co_await step(QStringLiteral("enroll %1|%2").arg(issuer, name), u"enroll");
        co_return TotpEnrollment{QStringLiteral("new-factor"), name, {}, QStringLiteral("SECRETBASE32"), {}};
    }
    QCoro::Task<void> challengeAndVerify(QString factorId, QString code) override
    {
        co_await step(QStringLiteral("mfa %1 %2").arg(factorId, code), u"mfa");
    }
    QCoro::Task<QJsonValue> rpc(QString name) override
    {
        co_await step(QStringLiteral("rpc ") + name, name);
        // Other names get a JSON null.
        co_return name == u"mfa_policy" ? policy : QJsonValue();
    }

private:
    // op is only a view, read after the wait. It stays valid because it points at a literal or at
    // the name held in rpc()'s suspended frame.
    QCoro::Task<void> step(QString line, QStringView op)
    {
        // Recorded before the wait and the throw, so held and failing calls show up too.
        calls << line;
        if (gate && !gate->isOpen())
            co_await gate->wait();
        const QString key = op.toString();
        if (failures.contains(key)) {
            // take() removes the entry first, so the next call of the same operation succeeds
            // unless the test queues another failure.
            std::exception_ptr failure = failures.take(key);
            std::rethrow_exception(failure);
        }
    }
};

inline std::exception_ptr authFailure(const QString &message, std::optional<int> status = 400)
{
    return std::make_exception_ptr(AuthError(AuthError::Kind::Api, message, status));
}
