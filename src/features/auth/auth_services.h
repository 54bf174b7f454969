#pragma once

#include <QObject>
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
 * How the sign-in page came to be shown, for it to say once: a Greek text for I18n::trf and its
 * arguments (why the configured backend was not used, that the account was deleted). Empty when
 * there is nothing to say.
 */
class ServerNotice
{
public:
    /** Replaces the notice; a sign-in page already shown takes it at once (ServerNoticeBoard). */
    static void set(const QString &text, const QStringList &args);
    /** The notice, cleared as it is taken. */
    [[nodiscard]] static std::pair<QString, QStringList> take();
};

/** Tells the sign-in page on screen that a notice was set after the page was built. */
class ServerNoticeBoard : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] static ServerNoticeBoard *instance();
signals:
    void posted();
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
