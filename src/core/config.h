#pragma once

#include <QString>

/** The application's build-time configuration. */
class AppConfig
{
public:
    [[nodiscard]] static QString defaultBackendUrl();
    [[nodiscard]] static QString backendAnonKey();
    [[nodiscard]] static QString mapsKey();
    [[nodiscard]] static int oauthPort();
    /** Redirect address of the desktop Google sign-in: the loopback listener's callback. */
    [[nodiscard]] static QString oauthRedirectUrl();
    [[nodiscard]] static QString contactEmail();
    [[nodiscard]] static QString website();
    [[nodiscard]] static QString version();

    /** Whether the backend values are usable: an absolute http(s) base URL and a JWT-shaped key. */
    [[nodiscard]] static bool isComplete();
    /** The same test over given values, so it can be checked apart from the build. */
    [[nodiscard]] static bool isComplete(const QString &backendUrl, const QString &anonKey);
};
