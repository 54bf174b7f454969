#pragma once

#include "ai_storage.h"
#include "auth_state.h"
#include "startup.h"

#include <memory>

class BackendClient;
class SecureStore;
class PlainPreferences;
class SecureAuthStorage;
class SecurePkceStorage;

/** The router's view of the backend client's authentication. */
class BackendAuthState final : public AuthStateSource
{
public:
    explicit BackendAuthState(BackendClient &client, QObject *parent = nullptr);
    [[nodiscard]] AuthSnapshot snapshot() const override;

private:
    BackendClient &m_client;
};

/** "mfa_policy" through the backend client. */
class BackendMfaPolicy final : public MfaPolicySource
{
public:
    explicit BackendMfaPolicy(BackendClient &client) : m_client(client) {}
    QCoro::Task<QJsonValue> mfaPolicy() override;

private:
    BackendClient &m_client;
};

/** The real services of start-up: device settings, cache, secure stores and the backend client. */
class AppEnvironment final : public StartupEnvironment
{
public:
    AppEnvironment();
    ~AppEnvironment() override;

    void loadSettings() override;
    void initCache() override;
    QCoro::Task<> loadAiConfig() override;
    [[nodiscard]] std::optional<QString> serverPreference() override;
    [[nodiscard]] bool configComplete() override;
    [[nodiscard]] QString defaultBackendUrl() override;
    [[nodiscard]] QString anonKey() override;
    QCoro::Task<> startBackend(const BackendStart &start) override;
    [[nodiscard]] AuthStateSource *authState() override { return m_auth.get(); }
    [[nodiscard]] MfaPolicySource *mfaPolicy() override { return m_policy.get(); }
    [[nodiscard]] std::optional<QString> lastViewLocation(const QString &userId) override;

    /** Where the assistant's settings are saved. */
    [[nodiscard]] AiConfigStorage &aiStorage() const { return *m_aiStorage; }

    /** The process's backend client once started. */
    [[nodiscard]] BackendClient *client() const { return m_client.get(); }

private:
    std::unique_ptr<SecureStore> m_secure;
    std::unique_ptr<PlainPreferences> m_preferences;
    std::unique_ptr<SecureAuthStorage> m_sessions;
    std::unique_ptr<SecurePkceStorage> m_pkce;
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<BackendAuthState> m_auth;
    std::unique_ptr<BackendMfaPolicy> m_policy;
    std::unique_ptr<PreferenceAiStorage> m_aiStorage;
};
