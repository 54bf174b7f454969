#pragma once

#include "backend_errors.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class HttpClient;
class QNetworkAccessManager;
class Scheduler;

/** What the place service knows about a business. */
struct GoogleDetails
{
    std::optional<QString> displayName;
    std::optional<QString> phone;
    std::optional<QString> websiteUri;
    std::optional<QString> googleMapsUri;
    std::optional<double> rating;
    std::optional<qint64> userRatingCount;
    std::optional<QString> businessStatus;
    QStringList weekdayDescriptions;

    [[nodiscard]] bool permanentlyClosed() const { return businessStatus == QStringLiteral("CLOSED_PERMANENTLY"); }
    [[nodiscard]] bool temporarilyClosed() const { return businessStatus == QStringLiteral("CLOSED_TEMPORARILY"); }
    /** The phone with everything but the digits and "+" removed. */
    [[nodiscard]] std::optional<QString> phoneDigits() const;

    /** Reads a details reply; a reply without a text "id" or with a value of the wrong type throws JsonTypeError. */
    [[nodiscard]] static GoogleDetails fromJson(const QJsonObject &reply);
    friend bool operator==(const GoogleDetails &, const GoogleDetails &) = default;
};

/** A place lookup of a business: the place's details (none when no place was found) and the lookups left today. */
struct GoogleLookup
{
    std::optional<GoogleDetails> details;
    int remaining = 0;
};

/** The place service refused a request; the message holds its status and its own text. */
class GooglePlacesException : public BackendError
{
public:
    using BackendError::BackendError;
};

/**
 * The client of the place service: finds a business's place id by a text search near its position
 * and reads a place's details. Every request carries the maps key in a header, so it goes only to
 * https (or plain http to a loopback host), and each has a 15 s deadline.
 */
class GooglePlaces : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeout{15000};
    static constexpr const char *kDetailsFieldMask =
        "id,displayName,nationalPhoneNumber,internationalPhoneNumber,websiteUri,googleMapsUri,rating,"
        "userRatingCount,businessStatus,regularOpeningHours.weekdayDescriptions";
    static constexpr const char *kSearchFieldMask = "places.id";

    /** The build's maps key against the service's own host. */
    explicit GooglePlaces(QObject *parent = nullptr);
    /** Manager and scheduler are not owned; null means a private manager and the process scheduler. */
    GooglePlaces(const QString &apiKey, const QUrl &baseUrl, QNetworkAccessManager *manager = nullptr,
                 Scheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~GooglePlaces() override;

    /** Whether a key is configured; without one the interface offers no place lookups. */
    [[nodiscard]] bool isAvailable() const { return !m_apiKey.isEmpty(); }

    /** The id of the best match near the position, or nothing when the service found none. */
    [[nodiscard]] QCoro::Task<std::optional<QString>> findPlaceId(std::optional<QString> address, QString name,
                                                                  double latitude, double longitude);
    [[nodiscard]] QCoro::Task<GoogleDetails> details(QString placeId);

    /** A place id as the service issues them: 1–255 letters, digits, "-" and "_". */
    [[nodiscard]] static bool isValidPlaceId(const QString &placeId);
    /** The text search body, compact, keys in the service's documented order. */
    [[nodiscard]] static QByteArray textSearchBody(const std::optional<QString> &address, const QString &name,
                                                   double latitude, double longitude);

private:
    struct Reply
    {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Reply> send(QByteArray method, QString pathAndQuery, QByteArray fieldMask, QByteArray body);

    QString m_apiKey;
    QUrl m_baseUrl;
    std::unique_ptr<HttpClient> m_http;
    Scheduler *m_scheduler;
};
