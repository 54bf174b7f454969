#include "secure_auth_storage.h"

#include "build_config.h"

SecureAuthStorage::SecureAuthStorage(const QUrl &baseUrl, SecureStore &store,
                                     PlainPreferences &preferences, Migrations migrations)
    : m_store(store),
      m_preferences(preferences),
      m_origin(originOf(baseUrl)),
      m_legacyKey(legacyPreferenceKeyOf(baseUrl)),
      m_migrations(std::move(migrations))
{
}

QString SecureAuthStorage::originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + url.host().toLower();
    // A port written in the address stays, the scheme's default one too, as the sign-in's origin has it.
    if (const int port = url.port(); port != -1)
        origin += u':' + QString::number(port);
    return origin;
}

QString SecureAuthStorage::legacyPreferenceKeyOf(const QUrl &url)
{
    return QStringLiteral("sb-") + url.host().section(u'.', 0, 0) + QStringLiteral("-auth-token");
}

QString SecureAuthStorage::keyFor(const QString &origin)
{
    return QStringLiteral("brontavela.auth.v2.") + origin;
}

SecureAuthStorage::Migrations SecureAuthStorage::defaultMigrations()
{
    const QString current = QString::fromUtf8(BuildConfig::apiOrigin);
    const QString previous = QString::fromUtf8(BuildConfig::previousApiOrigin);
    if (current.isEmpty() || previous.isEmpty())
        return {};
    return {{current, previous}};
}

QCoro::Task<void> SecureAuthStorage::initialize()
{
    co_await m_preferences.remove(m_legacyKey);

    const auto previous = m_migrations.constFind(m_origin);
    if (previous == m_migrations.cend())
        co_return;
    const QString oldKey = keyFor(*previous);
    const std::optional<QString> oldValue = co_await m_store.read(oldKey);
    if (!oldValue)
        co_return;
    if (!(co_await m_store.read(secureKey())))
        co_await m_store.write(secureKey(), *oldValue);
    co_await m_store.remove(oldKey);
}

QCoro::Task<bool> SecureAuthStorage::hasAccessToken()
{
    co_return (co_await m_store.read(secureKey())).has_value();
}

QCoro::Task<std::optional<QString>> SecureAuthStorage::accessToken()
{
    return m_store.read(secureKey());
}

QCoro::Task<void> SecureAuthStorage::persistSession(QString sessionText)
{
    return m_store.write(secureKey(), std::move(sessionText));
}

QCoro::Task<void> SecureAuthStorage::removePersistedSession()
{
    return m_store.remove(secureKey());
}

SecurePkceStorage::SecurePkceStorage(QString origin, SecureStore &store)
    : m_origin(std::move(origin)), m_store(store)
{
}

QString SecurePkceStorage::secureKey() const
{
    return QStringLiteral("brontavela.pkce.v2.") + m_origin + QStringLiteral(".supabase.auth.token-code-verifier");
}

QCoro::Task<std::optional<QString>> SecurePkceStorage::getItem(QString)
{
    return m_store.read(secureKey());
}

QCoro::Task<void> SecurePkceStorage::setItem(QString, QString value)
{
    return m_store.write(secureKey(), std::move(value));
}

QCoro::Task<void> SecurePkceStorage::removeItem(QString)
{
    return m_store.remove(secureKey());
}
