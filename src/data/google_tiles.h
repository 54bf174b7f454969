#pragma once

#include <QCoroTask>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

/** The base map of the home screen. */
enum class BaseMap { google, satellite, osm };

namespace BaseMaps {
/** "google", "satellite" or "osm": the name used in cache and layer keys. */
[[nodiscard]] QString name(BaseMap map);
/** "BaseMap." followed by the name. */
[[nodiscard]] QString text(BaseMap map);
/** The Greek label of the base-map menu, untranslated. */
[[nodiscard]] QString label(BaseMap map);
[[nodiscard]] std::optional<BaseMap> fromName(const QString &name);
[[nodiscard]] QList<BaseMap> all();
} // namespace BaseMaps

/** A session of the tile service: a token and the instant it stops working. */
struct GoogleTileSession
{
    QString session;
    QDateTime expiry;

    /** Whether the session may still be used at `now`: it is retired 300 s before its expiry. */
    [[nodiscard]] bool isValid(const QDateTime &now) const;
    /** The same against the process clock. */
    [[nodiscard]] bool isValid() const;
    friend bool operator==(const GoogleTileSession &, const GoogleTileSession &) = default;
};

/** The tile service refused a session; the message is a Greek text shown as it is. */
class GoogleTilesException : public std::runtime_error
{
public:
    explicit GoogleTilesException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_message;
};

/** A tile request that got no usable answer: no connection, no answer in time, or a broken reply. */
class TileServiceError : public std::runtime_error
{
public:
    enum class Kind { transport, timeout, badReply };
    TileServiceError(Kind kind, const QString &text) : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text) {}
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString text() const { return m_text; }

private:
    Kind m_kind;
    QString m_text;
};

/** One rule of the road map's styling, keys kept in the order the service documents them. */
struct MapStyleRule
{
    QString featureType;  // empty: the key is left out
    QString elementType;  // empty: the key is left out
    QList<QPair<QString, QJsonValue>> stylers;

    [[nodiscard]] QByteArray toJson() const;
    friend bool operator==(const MapStyleRule &, const MapStyleRule &) = default;
};

/** The styles for the current colour state: muted in the light theme, the palette's own in the dark. */
[[nodiscard]] QList<MapStyleRule> mapStyles();
/** "#rrggbb" in lowercase; alpha dropped. */
[[nodiscard]] QString hexColor(const QColor &color);
/** Per-channel linear mix of a toward b by t (0..1). */
[[nodiscard]] QColor mixColor(const QColor &a, const QColor &b, double t);

/**
 * The client of the map tile service: creates and caches tile sessions per base map, theme and
 * language, gives the tile URL template of a session and fetches the attribution of a view.
 */
class GoogleTiles : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSessionTimeoutMs = 12000;

    /**
     * The key defaults to the build's maps key. The base URL must be https, or plain http to a
     * loopback host, since every request carries the key; anything else is refused.
     */
    explicit GoogleTiles(QObject *parent = nullptr);
    GoogleTiles(const QString &apiKey, const QUrl &baseUrl, QNetworkAccessManager *manager = nullptr,
                QObject *parent = nullptr);

    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }
    /** Whether the base URL may carry the key; a client with an unsafe one sends nothing. */
    [[nodiscard]] static bool isSafeBaseUrl(const QUrl &url);

    /** A valid cached session for the current theme and language, else a new one. */
    [[nodiscard]] QCoro::Task<GoogleTileSession> session(BaseMap map);
    /** The raster tile template of a session; {z}, {x} and {y} are left for the map to fill. */
    [[nodiscard]] QString urlTemplate(const GoogleTileSession &session) const;
    /** The attribution text of a view; "Google" for any answer without one. */
    [[nodiscard]] QCoro::Task<QString> copyright(GoogleTileSession session, int zoom, double north, double south,
                                                 double east, double west);

    /** The cache key of a base map under the current palette, theme and language. */
    [[nodiscard]] static QString cacheKey(BaseMap map);
    /** The body of a session request, compact, keys in the service's documented order. */
    [[nodiscard]] static QByteArray sessionRequestBody(BaseMap map, bool greek);
    /** The same body as an object, for reading its values. */
    [[nodiscard]] static QJsonObject sessionRequest(BaseMap map, bool greek);

    /** The per-attempt time-out of session requests; 12 s unless changed. */
    void setSessionTimeout(int ms) { m_sessionTimeoutMs = ms; }

    /** Number of cached sessions, expired ones included. */
    [[nodiscard]] int cachedSessions() const { return int(m_cache.size()); }

private:
    struct Reply
    {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Reply> send(QByteArray method, QUrl url, QByteArray body, int timeoutMs);

    QString m_apiKey;
    QUrl m_baseUrl;
    QPointer<QNetworkAccessManager> m_manager;
    QHash<QString, GoogleTileSession> m_cache;
    int m_sessionTimeoutMs = kSessionTimeoutMs;
};
