#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/** The application's build-time configuration. */
class AppConfig
{
public:
    [[nodiscard]] static QString defaultBackendUrl();
    [[nodiscard]] static QString backendAnonKey();
    /** Where the Google map services are reached, and the key every request to them carries. */
    struct Maps
    {
        QString key;      // empty: no Google service is offered and nothing is sent to Google
        QUrl tiles;       // the tile session service
        QUrl script;      // the maps script of the satellite page
        QUrl places;      // the place search
    };
    /** The build's maps values, or the ones set with replaceMaps. */
    [[nodiscard]] static Maps maps();
    /**
     * Points the whole program at other map services (a stand-in on this computer), or back at
     * the build's with nullopt. Clients made before the call keep what they were made with.
     */
    static void replaceMaps(std::optional<Maps> maps);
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
