#pragma once

#include <QString>
#include <QUrl>

/**
 * The web page of the satellite base map: the maps script's hybrid imagery, without controls or
 * gestures of its own, following the program's map by script. The page tells its host
 * {"type":"ready"} once after the first tiles and {"type":"error"} at most once, through
 * window.VrelMapBridge.postMessage(JSON text) when the host provides it, else through
 * window.chrome.webview.postMessage(object). The host moves it with window.setCamera({lat, lng, zoom}).
 */
namespace GoogleSatellite {
/** The bridge object the page posts its messages to. */
inline constexpr const char *kBridgeName = "VrelMapBridge";

/** Where the page loads the maps script from: the key, then loading, callback, v, language, region. */
[[nodiscard]] QUrl loaderUrl(const QString &apiKey, bool english, const QUrl &scriptBase);
/** The script that moves the page's map: window.setCamera({"lat":…,"lng":…,"zoom":…}). */
[[nodiscard]] QString cameraScript(double latitude, double longitude, double zoom);
} // namespace GoogleSatellite

/** The page with the build's maps key, loading the maps script from its own host. */
[[nodiscard]] QString googleSatelliteDocument(bool english, double latitude, double longitude, double zoom);
/** The same with a given key and script host (a loopback stand-in in tests). */
[[nodiscard]] QString googleSatelliteDocument(bool english, double latitude, double longitude, double zoom,
                                              const QString &apiKey, const QUrl &scriptBase);
