#pragma once

#include <QString>
#include <QStringList>

#include <utility>

#include <functional>
#include <optional>

class AuthBackend;
class BackendClient;

/**
 * What the sign-in screens reach: the process's backend client, set once it runs, and the
 * authentication operations over it. Tests put a backend of their own in its place.
 */
class AuthServices
{
public:
    static void setClient(BackendClient *client);
    [[nodiscard]] static BackendClient *client();
    /** The operations the screens use; none before the client runs. */
    [[nodiscard]] static AuthBackend *backend();
    /** Replaces the operations (nullptr: back to those over the client). Not owned. */
    static void setBackendOverride(AuthBackend *backend);
};

/**
 * Why the configured backend was not used, for the sign-in page to say once: a Greek text for
 * I18n::trf and its arguments. Empty when the setting was used or absent.
 */
class ServerNotice
{
public:
    static void set(const QString &text, const QStringList &args);
    /** The notice, cleared as it is taken. */
    [[nodiscard]] static std::pair<QString, QStringList> take();
};

/**
 * Raised while a password reset has signed the user in with its code and is still saving the new
 * password; the router keeps the code screen up meanwhile.
 */
class PasswordResetHold
{
public:
    [[nodiscard]] static bool active();
    static void set(bool active);

    /**
     * A reset's new password that the backend refused to save before the second factor (the
     * code's session is at aal1): kept in memory only, for the second-factor page to save once
     * the session is at aal2. Cleared by clearOwed, by sign-out from that page and by a new client.
     */
    static void owe(const QString &password);
    [[nodiscard]] static std::optional<QString> owed();
    static void clearOwed();
};
