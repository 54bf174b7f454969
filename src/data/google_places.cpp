#include "google_places.h"

#include "backend/async_wait.h"
#include "clock.h"
#include "config.h"
#include "http/http_client.h"
#include "json_read.h"
#include "ordered_json.h"
#include "service_url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {


QJsonObject replyObject(const QByteArray &body, const char *what)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw JsonTypeError(std::string(what) + " reply is not a JSON object");
    return doc.object();
}

QString textForm(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return JsonRead::numberText(v.toDouble());
    return QString::fromUtf8(OrderedJson::value(v));
}

} // namespace

std::optional<QString> GoogleDetails::phoneDigits() const
{
    if (!phone)
        return std::nullopt;
    QString digits;
    for (const QChar c : *phone) {
        if ((c >= u'0' && c <= u'9') || c == u'+')
            digits += c;
    }
    return digits;
}

GoogleDetails GoogleDetails::fromJson(const QJsonObject &reply)
{
    if (!reply.value(QStringLiteral("id")).isString())
        throw JsonTypeError("place details reply without a text id");
    const auto objectOrNull = [](const QJsonObject &o, const QString &key) -> std::optional<QJsonObject> {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject())
            throw JsonTypeError(key.toStdString() + " is not an object");
        return v.toObject();
    };

    GoogleDetails d;
    if (const auto name = objectOrNull(reply, QStringLiteral("displayName")))
        d.displayName = JsonRead::textOrNull(*name, QStringLiteral("text"));
    d.phone = JsonRead::textOrNull(reply, QStringLiteral("nationalPhoneNumber"));
    if (!d.phone)
        d.phone = JsonRead::textOrNull(reply, QStringLiteral("internationalPhoneNumber"));
    d.websiteUri = JsonRead::textOrNull(reply, QStringLiteral("websiteUri"));
    d.googleMapsUri = JsonRead::textOrNull(reply, QStringLiteral("googleMapsUri"));
    d.rating = JsonRead::numberOrNull(reply, QStringLiteral("rating"));
    if (const auto count = JsonRead::numberOrNull(reply, QStringLiteral("userRatingCount")))
        d.userRatingCount = qint64(*count);
    d.businessStatus = JsonRead::textOrNull(reply, QStringLiteral("businessStatus"));
    if (const auto hours = objectOrNull(reply, QStringLiteral("regularOpeningHours"))) {
        const QJsonValue list = hours->value(QStringLiteral("weekdayDescriptions"));
        if (!list.isUndefined() && !list.isNull() && !list.isArray())
            throw JsonTypeError("weekdayDescriptions is not a list");
        const QJsonArray lines = list.toArray();
        for (const QJsonValue &line : lines)
            d.weekdayDescriptions << textForm(line);
    }
    return d;
}

GooglePlaces::GooglePlaces(QObject *parent)
    : GooglePlaces(AppConfig::maps().key, AppConfig::maps().places, nullptr, nullptr, parent)
{
}

GooglePlaces::GooglePlaces(const QString &apiKey, const QUrl &baseUrl, QNetworkAccessManager *manager,
                           Scheduler *scheduler, QObject *parent)
    : QObject(parent), m_apiKey(apiKey), m_baseUrl(baseUrl), m_http(std::make_unique<HttpClient>(manager)),
      m_scheduler(scheduler)
{
}

GooglePlaces::~GooglePlaces() = default;

bool GooglePlaces::isValidPlaceId(const QString &placeId)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,255}$"));
    return form.match(placeId).hasMatch();
}

QByteArray GooglePlaces::textSearchBody(const std::optional<QString> &address, const QString &name, double latitude,
                                        double longitude)
{
    QString query = name;
    if (address && !address->isEmpty())
        query += QStringLiteral(", ") + *address;
    return "{\"textQuery\":" + OrderedJson::string(query) +
           ",\"languageCode\":\"el\",\"regionCode\":\"GR\",\"maxResultCount\":1"
           ",\"locationBias\":{\"circle\":{\"center\":{\"latitude\":" +
           OrderedJson::number(latitude) + ",\"longitude\":" + OrderedJson::number(longitude) +
           "},\"radius\":300.0}}}";
}

QCoro::Task<GooglePlaces::Reply> GooglePlaces::send(QByteArray method, QString pathAndQuery, QByteArray fieldMask,
                                                    QByteArray body)
{
    const QUrl url(ServiceUrl::base(m_baseUrl) + pathAndQuery, QUrl::StrictMode);
    // The key travels in a header: never to a host that could read it off the wire.
    if (!HttpClient::isSafeForSecrets(m_baseUrl) || !url.isValid())
        throw NetworkError(QStringLiteral("The place service address must use https."));
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Goog-Api-Key", m_apiKey.toUtf8()},
                       {"X-Goog-FieldMask", fieldMask}};
    request.body = body;
    request.timeout = kTimeout;
    Scheduler &scheduler = m_scheduler ? *m_scheduler : Scheduler::instance();
    const HttpResponse response = co_await withTimeout(m_http->send(std::move(request)), kTimeout, scheduler);
    co_return Reply{response.status, response.body};
}

QCoro::Task<std::optional<QString>> GooglePlaces::findPlaceId(std::optional<QString> address, QString name,
                                                              double latitude, double longitude)
{
    const Reply reply = co_await send("POST", QStringLiteral("/v1/places:searchText"), kSearchFieldMask,
                                      textSearchBody(address, name, latitude, longitude));
    if (reply.status != 200)
        throw GooglePlacesException(QStringLiteral("Text Search %1: %2").arg(reply.status).arg(QString::fromUtf8(reply.body)));
    const QJsonValue list = replyObject(reply.body, "Text Search").value(QStringLiteral("places"));
    if (!list.isUndefined() && !list.isNull() && !list.isArray())
        throw JsonTypeError("Text Search places is not a list");
    const QJsonArray places = list.toArray();
    if (places.isEmpty())
        co_return std::nullopt;
    const QJsonValue first = places.first();
    if (!first.isObject())
        throw JsonTypeError("Text Search place is not an object");
    co_return JsonRead::textOrNull(first.toObject(), QStringLiteral("id"));
}

QCoro::Task<GoogleDetails> GooglePlaces::details(QString placeId)
{
    // The id becomes part of a request that carries the key: only the service's own form is sent.
    if (!isValidPlaceId(placeId))
        throw GooglePlacesException(QStringLiteral("Place Details: the place id is not valid."));
    const QString path = QStringLiteral("/v1/places/") + QString::fromLatin1(QUrl::toPercentEncoding(placeId)) +
                         QStringLiteral("?languageCode=el&regionCode=GR");
    const Reply reply = co_await send("GET", path, kDetailsFieldMask, {});
    if (reply.status != 200)
        throw GooglePlacesException(QStringLiteral("Place Details %1: %2").arg(reply.status).arg(QString::fromUtf8(reply.body)));
    co_return GoogleDetails::fromJson(replyObject(reply.body, "Place Details"));
}
