/*
 * Binds the application's start-up to its stores, settings, cache and backend client. The
 * environment owns the secure store, the preference clean-up and the AI storage from construction
 * on; startBackend() then builds the session storages, the client and the two adapters that read
 * sign-in state and the MFA policy from it. Other code reaches the AI storage and the client
 * through raw pointers registered with SettingsServices and AuthServices, so these are cleared
 * before the objects behind them go.
 */
#include "app_environment.h"

#include "auth_services.h"

#include "app_cache.h"
#include "app_settings.h"
#include "settings_services.h"
#include "backend/backend_client.h"
#include "config.h"
#include "preference_store.h"
#include "secure_auth_storage.h"
#include "stores/keychain_secure_store.h"

// The signal carries no data: whoever receives it takes the new state from snapshot().
BackendAuthState::BackendAuthState(BackendClient &client, QObject *parent)
    : AuthStateSource(parent)
    , m_client(client)
{
    // Every kind of event counts: sign-in, sign-out, refresh, user update.
    m_client.auth().listen(this, [this](const AuthState &) { emit authEvent(); });
}

AuthSnapshot BackendAuthState::snapshot() const
{
    AuthSnapshot snapshot;
    const std::optional<AuthSession> &session = m_client.auth().currentSession();
    // Signed out, the snapshot keeps its default values, and neither the levels nor the password
    // reset hold is read.
    if (!session)
        return snapshot;
    const AuthAssuranceLevels levels = m_client.auth().assuranceLevels();
    snapshot.signedIn = true;
    snapshot.accessToken = session->accessToken();
    snapshot.userId = session->user().id();
    snapshot.currentLevel = levels.current;
    snapshot.nextLevel = levels.next;
    snapshot.passwordResetPending = PasswordResetHold::active();
    return snapshot;
}

QCoro::Task<QJsonValue> BackendMfaPolicy::mfaPolicy()
{
    RpcOptions options;
    // The router gives up after its own limit; the transfer need not outlive it.
    options.timeout = std::chrono::milliseconds(5000);
    co_return co_await m_client.rpc(QStringLiteral("mfa_policy"), {}, options);
}

namespace {
/** The session store's legacy clean-up in the device preference file. */
class PreferenceFilePreferences final : public PlainPreferences
{
public:
    QCoro::Task<void> remove(QString key) override
    {
        // Nothing is awaited here, so the value is already overwritten when the caller gets the
        // task back. A key without a value causes no write.
        const std::shared_ptr<PreferenceStore> store = PreferenceStore::get();
        // The file keeps no deletions: a cleared value leaves no session text behind.
        if (store->value(key))
            store->setValue(key, QJsonValue::Null);
        co_return;
    }
};
} // namespace

AppEnvironment::AppEnvironment()
    : m_secure(std::make_unique<KeychainSecureStore>())
    , m_preferences(std::make_unique<PreferenceFilePreferences>())
    , m_aiStorage(std::make_unique<PreferenceAiStorage>(*m_secure))
{
    SettingsServices::setAiStorage(m_aiStorage.get());
}

AppEnvironment::~AppEnvironment()
{
    // Runs before the members are destroyed, so neither registry is left pointing at a freed
    // object.
    SettingsServices::setAiStorage(nullptr);
    AuthServices::setClient(nullptr);
}

void AppEnvironment::loadSettings() { AppSettings::instance()->load(); }

void AppEnvironment::initCache() { AppCache::init(); }

QCoro::Task<> AppEnvironment::loadAiConfig() { co_await AiConfig::instance().load(*m_aiStorage); }

std::optional<QString> AppEnvironment::serverPreference() { return AppCache::server(); }

bool AppEnvironment::configComplete() { return AppConfig::isComplete(); }

QString AppEnvironment::defaultBackendUrl() { return AppConfig::defaultBackendUrl(); }

QString AppEnvironment::anonKey() { return AppConfig::backendAnonKey(); }

QCoro::Task<> AppEnvironment::startBackend(const BackendStart &start)
{
    // A retry starts from fresh objects; the failed client never reached anyone.
    AuthServices::setClient(nullptr);
    // Both adapters hold a reference to the client, and the client's configuration points into the
    // two storages replaced below, so the order is adapters, client, storages.
    m_auth.reset();
    m_policy.reset();
    m_client.reset();
    m_sessions = std::make_unique<SecureAuthStorage>(QUrl(start.baseUrl), *m_secure, *m_preferences);
    m_pkce = std::make_unique<SecurePkceStorage>(start.origin, *m_secure);
    BackendClient::Config config;
    config.baseUrl = QUrl(start.baseUrl);
    config.anonKey = start.anonKey;
    config.sessionStorage = m_sessions.get();
    config.pkceStorage = m_pkce.get();
    config.autoRefresh = true;
    // Kept local until initialize() has finished: if that throws, m_client stays null and nothing
    // is registered. The start argument is a reference and is not read after this wait.
    auto client = std::make_unique<BackendClient>(config);
    co_await client->initialize();
    m_client = std::move(client);
    m_auth = std::make_unique<BackendAuthState>(*m_client);
    m_policy = std::make_unique<BackendMfaPolicy>(*m_client);
    AuthServices::setClient(m_client.get());
}

std::optional<QString> AppEnvironment::lastViewLocation(const QString &userId)
{
    const std::optional<LastView> view = AppCache::lastView(userId);
    if (!view)
        return std::nullopt;
    return view->loc;
}
