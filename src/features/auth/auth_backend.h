#pragma once

#include "backend/auth_types.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class BackendClient;

/**
 * The authentication operations of the sign-in screens, behind one interface so that the screens'
 * rules can be checked against a scripted backend. Every operation throws the backend client's
 * failures unchanged.
 */
class AuthBackend
{
public:
    virtual ~AuthBackend() = default;

    [[nodiscard]] virtual bool hasSession() const = 0;
    /** The e-mail of the current session's user, or empty. */
    [[nodiscard]] virtual QString sessionEmail() const = 0;

    virtual QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data) = 0;
    virtual QCoro::Task<void> signInWithPassword(QString email, QString password) = 0;
    virtual QCoro::Task<void> resendSignupCode(QString email) = 0;
    /** A sign-in code for an existing account only. */
    virtual QCoro::Task<void> sendSignInCode(QString email) = 0;
    virtual QCoro::Task<void> verifyCode(QString email, QString code, OtpType type) = 0;
    virtual QCoro::Task<void> updatePassword(QString password) = 0;
    virtual QCoro::Task<void> signOut() = 0;
    /** The desktop Google sign-in through the browser. */
    virtual QCoro::Task<void> signInWithGoogle() = 0;

    virtual QCoro::Task<QList<AuthFactor>> listFactors() = 0;
    virtual QCoro::Task<TotpEnrollment> enrollTotp(QString issuer, QString friendlyName) = 0;
    virtual QCoro::Task<void> challengeAndVerify(QString factorId, QString code) = 0;
    /** A procedure without parameters. */
    virtual QCoro::Task<QJsonValue> rpc(QString name) = 0;
};

/** The operations over the process's backend client. */
class ClientAuthBackend final : public AuthBackend
{
public:
    explicit ClientAuthBackend(BackendClient &client) : m_client(client) {}

    [[nodiscard]] bool hasSession() const override;
    [[nodiscard]] QString sessionEmail() const override;
    QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data) override;
    QCoro::Task<void> signInWithPassword(QString email, QString password) override;
    QCoro::Task<void> resendSignupCode(QString email) override;
    QCoro::Task<void> sendSignInCode(QString email) override;
    QCoro::Task<void> verifyCode(QString email, QString code, OtpType type) override;
    QCoro::Task<void> updatePassword(QString password) override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<void> signInWithGoogle() override;
    QCoro::Task<QList<AuthFactor>> listFactors() override;
    QCoro::Task<TotpEnrollment> enrollTotp(QString issuer, QString friendlyName) override;
    QCoro::Task<void> challengeAndVerify(QString factorId, QString code) override;
    QCoro::Task<QJsonValue> rpc(QString name) override;

private:
    BackendClient &m_client;
};
