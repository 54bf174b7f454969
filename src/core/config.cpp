#include "config.h"

#include "build_config.h"

#include <QUrl>

QString AppConfig::defaultBackendUrl() { return QString::fromUtf8(BuildConfig::backendUrl); }
QString AppConfig::backendAnonKey() { return QString::fromUtf8(BuildConfig::backendAnonKey); }
namespace {
std::optional<AppConfig::Maps> &replacedMaps()
{
    static std::optional<AppConfig::Maps> maps;
    return maps;
}
} // namespace

AppConfig::Maps AppConfig::maps()
{
    if (replacedMaps())
        return *replacedMaps();
    return {QString::fromUtf8(BuildConfig::mapsKey), QUrl(QString::fromUtf8(BuildConfig::mapsTilesUrl)),
            QUrl(QString::fromUtf8(BuildConfig::mapsScriptUrl)), QUrl(QString::fromUtf8(BuildConfig::mapsPlacesUrl))};
}

void AppConfig::replaceMaps(std::optional<Maps> maps) { replacedMaps() = std::move(maps); }

QString AppConfig::mapsKey() { return maps().key; }
int AppConfig::oauthPort() { return BuildConfig::oauthPort; }
QString AppConfig::contactEmail() { return QString::fromUtf8(BuildConfig::contactEmail); }
QString AppConfig::website() { return QString::fromUtf8(BuildConfig::website); }
QString AppConfig::version() { return QString::fromUtf8(BuildConfig::version); }

QString AppConfig::oauthRedirectUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/auth/callback").arg(oauthPort());
}

bool AppConfig::isComplete() { return isComplete(defaultBackendUrl(), backendAnonKey()); }

bool AppConfig::isComplete(const QString &backendUrl, const QString &anonKey)
{
    const QUrl url(backendUrl, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
        return false;
    const QStringList parts = anonKey.split(u'.');
    return parts.size() == 3 && !parts[0].isEmpty() && !parts[1].isEmpty() && !parts[2].isEmpty();
}
