/*
 * Wires up the backend: it picks the caller's stores or creates its own, builds the session and
 * PKCE storage on them, and hands both to one BackendClient. The order matters, as each step uses
 * the objects made before it.
 */
#include "app_backend.h"

#include "stores/app_preferences.h"
#include "stores/keychain_secure_store.h"

AppBackend::AppBackend(Options options)
{
    // A store passed in stays the caller's to delete; only a fallback made here goes into
    // m_ownStore.
    SecureStore *store = options.secureStore;
    if (!store) {
        m_ownStore = std::make_unique<KeychainSecureStore>();
        store = m_ownStore.get();
    }
    PlainPreferences *preferences = options.preferences;
    if (!preferences) {
        m_ownPreferences = std::make_unique<AppPreferences>();
        preferences = m_ownPreferences.get();
    }
    m_sessionStorage = std::make_unique<SecureAuthStorage>(options.baseUrl, *store, *preferences,
                                                           std::move(options.migrations));
    // Needs m_sessionStorage first, because it takes its origin from there.
    m_pkceStorage = std::make_unique<SecurePkceStorage>(m_sessionStorage->origin(), *store);

    BackendClient::Config config;
    config.baseUrl = options.baseUrl;
    config.anonKey = options.anonKey;
    config.sessionStorage = m_sessionStorage.get();
    config.pkceStorage = m_pkceStorage.get();
    config.clock = options.clock;
    config.scheduler = options.scheduler;
    config.network = options.network;
    m_client = std::make_unique<BackendClient>(std::move(config));
}

AppBackend::~AppBackend()
{
    // The client stops its timers and channels before the stores it writes to go away.
    m_client.reset();
}
