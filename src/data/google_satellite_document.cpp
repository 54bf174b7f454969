#include "google_satellite_document.h"

#include "config.h"
#include "ordered_json.h"
#include "service_url.h"


namespace {

// A value written into the inline script: nothing in it may end the script element.
QString scriptSafe(const QByteArray &json)
{
    return QString::fromUtf8(json).replace(u'<', QStringLiteral("\\u003c"));
}


constexpr const char16_t *kPage = uR"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<style>html,body,#map{height:100%;width:100%;margin:0;overflow:hidden}</style>
</head>
<body>
<div id="map"></div>
<script>
'use strict';
var map = null;
var failed = false;
function notify(type) {
  var message = {type: type};
  if (window.VrelMapBridge && window.VrelMapBridge.postMessage) {
    window.VrelMapBridge.postMessage(JSON.stringify(message));
  } else if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage) {
    window.chrome.webview.postMessage(message);
  }
}
function fail() {
  if (failed) return;
  failed = true;
  notify('error');
}
window.gm_authFailure = fail;
window.setCamera = function (camera) {
  if (!map) return;
  map.moveCamera({center: {lat: camera.lat, lng: camera.lng}, zoom: camera.zoom, heading: 0, tilt: 0});
};
window.initSatellite = function () {
  try {
    map = new google.maps.Map(document.getElementById('map'), {
      center: {lat: %LAT%, lng: %LNG%},
      zoom: %ZOOM%,
      mapTypeId: 'hybrid',
      renderingType: 'RASTER',
      tilt: 0,
      heading: 0,
      minZoom: 6,
      maxZoom: 19,
      disableDefaultUI: true,
      clickableIcons: false,
      keyboardShortcuts: false,
      gestureHandling: 'none',
      isFractionalZoomEnabled: true
    });
    google.maps.event.addListenerOnce(map, 'tilesloaded', function () {
      if (!failed) notify('ready');
    });
  } catch (e) {
    fail();
  }
};
var loader = document.createElement('script');
loader.src = %LOADER%;
loader.async = true;
loader.onerror = fail;
document.head.appendChild(loader);
</script>
</body>
</html>
)";

} // namespace

QUrl GoogleSatellite::loaderUrl(const QString &apiKey, bool english, const QUrl &scriptBase)
{
    QUrl url(ServiceUrl::base(scriptBase) + QStringLiteral("/maps/api/js"));
    const auto enc = [](const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    url.setQuery(QStringLiteral("key=") + enc(apiKey) + QStringLiteral("&loading=async&callback=initSatellite&v=quarterly") +
                     QStringLiteral("&language=") + (english ? QStringLiteral("en") : QStringLiteral("el")) + QStringLiteral("&region=GR"),
                 QUrl::StrictMode);
    return url;
}

QString GoogleSatellite::cameraScript(double latitude, double longitude, double zoom)
{
    return QStringLiteral("window.setCamera({\"lat\":") + QString::fromUtf8(OrderedJson::number(latitude)) +
           QStringLiteral(",\"lng\":") + QString::fromUtf8(OrderedJson::number(longitude)) +
           QStringLiteral(",\"zoom\":") + QString::fromUtf8(OrderedJson::number(zoom)) + QStringLiteral("})");
}

QString googleSatelliteDocument(bool english, double latitude, double longitude, double zoom)
{
    const AppConfig::Maps maps = AppConfig::maps();
    return googleSatelliteDocument(english, latitude, longitude, zoom, maps.key, maps.script);
}

QString googleSatelliteDocument(bool english, double latitude, double longitude, double zoom, const QString &apiKey,
                                const QUrl &scriptBase)
{
    const QString loader = GoogleSatellite::loaderUrl(apiKey, english, scriptBase).toString(QUrl::FullyEncoded);
    return QString::fromUtf16(kPage)
        .replace(QStringLiteral("%LAT%"), scriptSafe(OrderedJson::number(latitude)))
        .replace(QStringLiteral("%LNG%"), scriptSafe(OrderedJson::number(longitude)))
        .replace(QStringLiteral("%ZOOM%"), scriptSafe(OrderedJson::number(zoom)))
        .replace(QStringLiteral("%LOADER%"), scriptSafe(OrderedJson::string(loader)));
}
