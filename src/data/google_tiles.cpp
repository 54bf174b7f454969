#include "google_tiles.h"

#include "clock.h"
#include "config.h"
#include "i18n.h"
#include "json_read.h"
#include "ordered_json.h"
#include "service_url.h"
#include "theme.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace BaseMaps {

QString name(BaseMap map)
{
    switch (map) {
    case BaseMap::google: return QStringLiteral("google");
    case BaseMap::satellite: return QStringLiteral("satellite");
    case BaseMap::osm: return QStringLiteral("osm");
    }
    return {};
}

QString text(BaseMap map) { return QStringLiteral("BaseMap.") + name(map); }

QString label(BaseMap map)
{
    switch (map) {
    case BaseMap::google: return QStringLiteral("Χάρτης Google");
    case BaseMap::satellite: return QStringLiteral("Δορυφόρος (Google)");
    case BaseMap::osm: return QStringLiteral("OpenStreetMap");
    }
    return {};
}

std::optional<BaseMap> fromName(const QString &n)
{
    for (BaseMap m : all())
        if (name(m) == n)
            return m;
    return std::nullopt;
}

QList<BaseMap> all() { return {BaseMap::google, BaseMap::satellite, BaseMap::osm}; }

} // namespace BaseMaps

bool GoogleTileSession::isValid(const QDateTime &now) const
{
    return expiry.isValid() && now < expiry.addSecs(-300);
}

bool GoogleTileSession::isValid() const { return isValid(Clock::instance().now()); }

namespace {

int channel(double unit)
{
    const double v = unit * 255;
    return int(std::floor(v + 0.5)); // non-negative: halves go up, away from zero
}

MapStyleRule rule(QString feature, QString element, QList<QPair<QString, QJsonValue>> stylers)
{
    return {std::move(feature), std::move(element), std::move(stylers)};
}

QPair<QString, QJsonValue> color(const QColor &c) { return {QStringLiteral("color"), hexColor(c)}; }

QString statusMessage(BaseMap map, int status)
{
    if (status == 403 && map == BaseMap::satellite)
        return QStringLiteral("Ο δορυφορικός χάρτης Google δεν είναι διαθέσιμος για αυτόν τον λογαριασμό ή την περιοχή.");
    return QStringLiteral("Δεν ήταν δυνατή η σύνδεση στον χάρτη Google (%1).").arg(status);
}

QString shortest(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }


} // namespace

QByteArray MapStyleRule::toJson() const
{
    QByteArray out = "{";
    if (!featureType.isEmpty())
        out += "\"featureType\":" + OrderedJson::string(featureType) + ",";
    if (!elementType.isEmpty())
        out += "\"elementType\":" + OrderedJson::string(elementType) + ",";
    out += "\"stylers\":[";
    for (qsizetype i = 0; i < stylers.size(); ++i) {
        if (i > 0)
            out += ",";
        out += "{" + OrderedJson::string(stylers[i].first) + ":" + OrderedJson::value(stylers[i].second) + "}";
    }
    out += "]}";
    return out;
}

QString hexColor(const QColor &c)
{
    return QStringLiteral("#%1%2%3")
        .arg(channel(c.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(c.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(c.blueF()), 2, 16, QLatin1Char('0'));
}

QColor mixColor(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())));
}

QList<MapStyleRule> mapStyles()
{
    using S = QList<QPair<QString, QJsonValue>>;
    const QString vis = QStringLiteral("visibility");
    if (AppColors::light()) {
        return {rule({}, {}, S{{QStringLiteral("saturation"), -35}}),
                rule(QStringLiteral("poi"), {}, S{{vis, QStringLiteral("off")}}),
                rule(QStringLiteral("transit"), {}, S{{vis, QStringLiteral("simplified")}})};
    }
    const QColor black(Qt::black);
    return {
        rule({}, {}, S{{QStringLiteral("saturation"), -40}, {QStringLiteral("lightness"), -10}}),
        rule({}, QStringLiteral("geometry"), S{color(AppColors::surface())}),
        rule({}, QStringLiteral("labels.text.fill"), S{color(AppColors::textMuted())}),
        rule({}, QStringLiteral("labels.text.stroke"), S{color(AppColors::background())}),
        rule(QStringLiteral("road"), QStringLiteral("geometry"),
             S{color(mixColor(AppColors::surfaceHigh(), AppColors::textFaint(), 0.35))}),
        rule(QStringLiteral("road.highway"), QStringLiteral("geometry"),
             S{color(mixColor(AppColors::surfaceHigh(), AppColors::accent(), 0.28))}),
        rule(QStringLiteral("water"), QStringLiteral("geometry"), S{color(mixColor(AppColors::background(), black, 0.35))}),
        rule(QStringLiteral("poi"), {}, S{{vis, QStringLiteral("off")}}),
        rule(QStringLiteral("transit"), {}, S{{vis, QStringLiteral("simplified")}}),
    };
}

GoogleTiles::GoogleTiles(QObject *parent)
    : GoogleTiles(AppConfig::maps().key, AppConfig::maps().tiles, nullptr, parent)
{
}

GoogleTiles::GoogleTiles(const QString &apiKey, const QUrl &baseUrl, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_apiKey(apiKey), m_baseUrl(baseUrl), m_manager(manager)
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
}

bool GoogleTiles::isSafeBaseUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    if (url.host() == u"localhost")
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QString GoogleTiles::cacheKey(BaseMap map)
{
    return BaseMaps::name(map) + u'/' + AppPalettes::name(AppColors::palette()) + u'/' +
           (AppColors::light() ? QStringLiteral("true") : QStringLiteral("false")) + u'/' +
           AppLangs::code(I18n::lang());
}

QByteArray GoogleTiles::sessionRequestBody(BaseMap map, bool greek)
{
    QByteArray out = "{\"mapType\":";
    out += map == BaseMap::satellite ? "\"satellite\"" : "\"roadmap\"";
    out += ",\"language\":";
    out += greek ? "\"el-GR\"" : "\"en-US\"";
    out += ",\"region\":\"GR\"";
    if (map == BaseMap::satellite)
        out += ",\"layerTypes\":[\"layerRoadmap\"]";
    if (map == BaseMap::google) {
        out += ",\"styles\":[";
        const QList<MapStyleRule> styles = mapStyles();
        for (qsizetype i = 0; i < styles.size(); ++i) {
            if (i > 0)
                out += ",";
            out += styles[i].toJson();
        }
        out += "]";
    }
    out += "}";
    return out;
}

QJsonObject GoogleTiles::sessionRequest(BaseMap map, bool greek)
{
    return QJsonDocument::fromJson(sessionRequestBody(map, greek)).object();
}

QString GoogleTiles::urlTemplate(const GoogleTileSession &session) const
{
    return ServiceUrl::base(m_baseUrl) + QStringLiteral("/v1/2dtiles/{z}/{x}/{y}?session=") + session.session + QStringLiteral("&key=") + m_apiKey;
}

QCoro::Task<GoogleTiles::Reply> GoogleTiles::send(QByteArray method, QUrl url, QByteArray body, int timeoutMs)
{
    if (!isSafeBaseUrl(m_baseUrl) || !m_manager)
        throw TileServiceError(TileServiceError::Kind::transport,
                               QStringLiteral("The map tile service address must use https."));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_manager->post(request, body);
    } else {
        reply = m_manager->get(request);
    }
    co_await reply;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw TileServiceError(TileServiceError::Kind::timeout,
                                   QStringLiteral("The map tile service did not answer in time."));
        // The error string names the URL, which carries the key: keep it out of the text.
        throw TileServiceError(TileServiceError::Kind::transport,
                               QStringLiteral("No connection to the map tile service (network error %1).")
                                   .arg(int(reply->error())));
    }
    co_return Reply{status.toInt(), reply->readAll()};
}

QCoro::Task<GoogleTileSession> GoogleTiles::session(BaseMap map)
{
    const QString key = cacheKey(map);
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd() && it->isValid())
        co_return *it;

    QUrl url(ServiceUrl::base(m_baseUrl) + QStringLiteral("/v1/createSession"));
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)));
    Reply reply = co_await send("POST", url, sessionRequestBody(map, !I18n::isEnglish()), m_sessionTimeoutMs);
    if (reply.status == 400 || reply.status == 404)
        reply = co_await send("POST", url, sessionRequestBody(map, false), m_sessionTimeoutMs);
    if (reply.status != 200)
        throw GoogleTilesException(statusMessage(map, reply.status));

    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    const QJsonValue token = body.value(QStringLiteral("session"));
    if (!token.isString())
        throw TileServiceError(TileServiceError::Kind::badReply, QStringLiteral("The tile session reply has no session."));
    const QJsonValue expiryValue = body.value(QStringLiteral("expiry"));
    const QString expiryText = expiryValue.isDouble() ? JsonRead::numberText(expiryValue.toDouble()) : expiryValue.toString();
    bool ok = false;
    const qint64 seconds = expiryText.toLongLong(&ok);
    if (!ok)
        throw TileServiceError(TileServiceError::Kind::badReply, QStringLiteral("The tile session reply has no valid expiry."));

    GoogleTileSession made{token.toString(), QDateTime::fromSecsSinceEpoch(seconds).toLocalTime()};
    m_cache.insert(key, made);
    co_return made;
}

QCoro::Task<QString> GoogleTiles::copyright(GoogleTileSession session, int zoom, double north, double south, double east,
                                            double west)
{
    const auto enc = [](const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    QUrl url(ServiceUrl::base(m_baseUrl) + QStringLiteral("/tile/v1/viewport"));
    url.setQuery(QStringLiteral("session=") + enc(session.session) + QStringLiteral("&key=") + enc(m_apiKey) +
                     QStringLiteral("&zoom=") + QString::number(zoom) + QStringLiteral("&north=") + shortest(north) +
                     QStringLiteral("&south=") + shortest(south) + QStringLiteral("&east=") + shortest(east) +
                     QStringLiteral("&west=") + shortest(west),
                 QUrl::StrictMode);
    const Reply reply = co_await send("GET", url, {}, 0);
    if (reply.status != 200)
        co_return QStringLiteral("Google");
    const QJsonValue text = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("copyright"));
    if (!text.isString() || text.toString().trimmed().isEmpty())
        co_return QStringLiteral("Google");
    co_return text.toString();
}
