#pragma once

#include "backend_client.h"
#include "secure_auth_storage.h"

#include <QUrl>

#include <memory>

class QNetworkAccessManager;

/**
 * The process's backend as the application starts it: the secure session and PKCE stores for the
 * chosen base URL, in the system keyring, and the one BackendClient over them.
 */
class AppBackend
{
public:
    struct Options
    {
        QUrl baseUrl;
        QString anonKey;
        /** Not owned; none uses the system keyring. */
        SecureStore *secureStore = nullptr;
        /** Not owned; none uses the device preference store. */
        PlainPreferences *preferences = nullptr;
        SecureAuthStorage::Migrations migrations = SecureAuthStorage::defaultMigrations();
        Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
        QNetworkAccessManager *network = nullptr;
    };

    explicit AppBackend(Options options);
    ~AppBackend();
    AppBackend(const AppBackend &) = delete;
    AppBackend &operator=(const AppBackend &) = delete;

    /** Prepares the stores and restores the session; any store failure throws. */
    QCoro::Task<void> initialize() { return m_client->initialize(); }

    [[nodiscard]] BackendClient &client() { return *m_client; }
    [[nodiscard]] SecureAuthStorage &sessionStorage() { return *m_sessionStorage; }
    [[nodiscard]] SecurePkceStorage &pkceStorage() { return *m_pkceStorage; }

private:
    std::unique_ptr<SecureStore> m_ownStore;
    std::unique_ptr<PlainPreferences> m_ownPreferences;
    std::unique_ptr<SecureAuthStorage> m_sessionStorage;
    std::unique_ptr<SecurePkceStorage> m_pkceStorage;
    std::unique_ptr<BackendClient> m_client;
};
