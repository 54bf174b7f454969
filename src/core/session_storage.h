#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

/** Where the backend client keeps the signed-in session between runs. */
class SessionStorage
{
public:
    virtual ~SessionStorage();
    /** Runs once before any other call; failures propagate to the caller of the client's start. */
    virtual QCoro::Task<void> initialize() = 0;
    [[nodiscard]] virtual QCoro::Task<bool> hasAccessToken() = 0;
    /** The stored session text, or none. */
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
    virtual QCoro::Task<void> persistSession(QString sessionText) = 0;
    virtual QCoro::Task<void> removePersistedSession() = 0;
};

/** Where the backend client keeps the code verifier of a PKCE sign-in until the code comes back. */
class PkceStorage
{
public:
    virtual ~PkceStorage();
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> getItem(QString key) = 0;
    virtual QCoro::Task<void> setItem(QString key, QString value) = 0;
    virtual QCoro::Task<void> removeItem(QString key) = 0;
};
