#pragma once

#include <QString>

#include <functional>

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
 * Raised while a password reset has signed the user in with its code and is still saving the new
 * password; the router keeps the code screen up meanwhile.
 */
class PasswordResetHold
{
public:
    [[nodiscard]] static bool active();
    static void set(bool active);
};
