#pragma once

#include "secure_store.h"
#include "session_storage.h"

#include <QHash>
#include <QString>
#include <QUrl>

/**
 * Keeps the backend session in the secure credential store under a key of the backend's origin,
 * so each backend has its own session and none sits in the plain preference file.
 */
class SecureAuthStorage final : public SessionStorage
{
public:
    /** Origin of the maker's current API → origin it replaced; sessions move over once. */
    using Migrations = QHash<QString, QString>;

    SecureAuthStorage(const QUrl &baseUrl, SecureStore &store, PlainPreferences &preferences,
                      Migrations migrations = defaultMigrations());

    QCoro::Task<void> initialize() override;
    [[nodiscard]] QCoro::Task<bool> hasAccessToken() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> accessToken() override;
    QCoro::Task<void> persistSession(QString sessionText) override;
    QCoro::Task<void> removePersistedSession() override;

    [[nodiscard]] const QString &origin() const { return m_origin; }
    [[nodiscard]] QString secureKey() const { return keyFor(m_origin); }
    [[nodiscard]] const QString &legacyPreferenceKey() const { return m_legacyKey; }

    /** "scheme://host[:port]": no path, no trailing slash, default ports left out. */
    [[nodiscard]] static QString originOf(const QUrl &url);
    /** The key the backend client uses for a session in plain preferences: "sb-<first label>-auth-token". */
    [[nodiscard]] static QString legacyPreferenceKeyOf(const QUrl &url);
    [[nodiscard]] static QString keyFor(const QString &origin);
    [[nodiscard]] static Migrations defaultMigrations();

private:
    SecureStore &m_store;
    PlainPreferences &m_preferences;
    QString m_origin;
    QString m_legacyKey;
    Migrations m_migrations;
};

/**
 * Keeps a PKCE code verifier in the secure store. The item key the client passes is ignored:
 * one verifier per backend origin, so a newer sign-in replaces an older one.
 */
class SecurePkceStorage final : public PkceStorage
{
public:
    SecurePkceStorage(QString origin, SecureStore &store);

    [[nodiscard]] QCoro::Task<std::optional<QString>> getItem(QString key) override;
    QCoro::Task<void> setItem(QString key, QString value) override;
    QCoro::Task<void> removeItem(QString key) override;

    [[nodiscard]] QString secureKey() const;

private:
    QString m_origin;
    SecureStore &m_store;
};
