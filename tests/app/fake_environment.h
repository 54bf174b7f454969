#pragma once

#include "jwt.h"
#include "startup.h"

#include <QCoroSignal>
#include <QJsonObject>
#include <QTimer>

#include <stdexcept>

// Start-up services over memory: the loads are recorded, the backend step fails on request and
// restores a stored session like the real client does.

class StaticAuth final : public AuthStateSource
{
public:
    void set(const AuthSnapshot &next)
    {
        state = next;
        emit authEvent();
    }
    AuthSnapshot state;
    [[nodiscard]] AuthSnapshot snapshot() const override { return state; }
};

class NoPolicy final : public MfaPolicySource
{
public:
    QCoro::Task<QJsonValue> mfaPolicy() override { co_return QJsonObject{{QStringLiteral("required"), false}}; }
};

class FakeEnvironment final : public StartupEnvironment
{
public:
    QStringList calls;
    std::optional<QString> server;
    bool complete = true;
    int failuresLeft = 0;
    bool storedSession = false;
    QList<BackendStart> starts;
    StaticAuth auth;
    NoPolicy policy;
    /** The stored last map view of every user. */
    std::optional<QString> lastView;

    void loadSettings() override { calls << QStringLiteral("settings"); }
    void initCache() override { calls << QStringLiteral("cache"); }
    /** When started before the load, the assistant's settings come only once it fires. */
    QTimer aiAnswer;
    QCoro::Task<> loadAiConfig() override
    {
        calls << QStringLiteral("ai");
        if (aiAnswer.isActive()) {
            co_await qCoro(&aiAnswer, &QTimer::timeout);
            calls << QStringLiteral("ai answered");
        }
    }
    std::optional<QString> serverPreference() override
    {
        calls << QStringLiteral("server");
        return server;
    }
    bool configComplete() override { return complete; }
    QString defaultBackendUrl() override { return QStringLiteral("https://api.brontavela.gr"); }
    QString anonKey() override { return QStringLiteral("a.b.c"); }
    QCoro::Task<> startBackend(const BackendStart &start) override
    {
        calls << QStringLiteral("backend");
        starts << start;
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("secure store unavailable");
        }
        if (storedSession)
            auth.state = signedIn();
        co_return;
    }
    /** The stored session's state: a signed-in user without a second factor. */
    static AuthSnapshot signedIn()
    {
        return {true, TestJwt::withRole(QStringLiteral("authenticated")), QStringLiteral("u1"), QStringLiteral("aal1"),
                QStringLiteral("aal1")};
    }
    AuthStateSource *authState() override { return &auth; }
    MfaPolicySource *mfaPolicy() override { return &policy; }
    std::optional<QString> lastViewLocation(const QString &) override { return lastView; }
};
