#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

/** A map view remembered per user: centre, zoom and the filters' location text. */
struct LastView
{
    double lat = 0;
    double lng = 0;
    double zoom = 0;
    QString loc;
    friend bool operator==(const LastView &, const LastView &) = default;
};

/**
 * A best-effort cache over the preference store: the backend override, JSON copies of reference
 * data and the last map view. Nothing here fails; without a store it reads as empty and writes nothing.
 */
class AppCache
{
public:
    /** Opens the store unless it is open; a failure leaves it closed and a later call retries. */
    static void init();
    /** Whether init() has succeeded. */
    [[nodiscard]] static bool isOpen();

    /** The "server" preference (set outside the application), or nothing. */
    [[nodiscard]] static std::optional<QString> server();
    /** The decoded JSON under "cache." + key, or nothing (also when the stored text is not JSON). */
    [[nodiscard]] static std::optional<QJsonValue> readJson(const QString &key);
    static void writeJson(const QString &key, const QJsonValue &value);

    /** Nothing happens for a null user id. */
    static void saveView(const QString &userId, double lat, double lng, double zoom, const QString &loc);
    [[nodiscard]] static std::optional<LastView> lastView(const QString &userId);

    /** Drops the handle (tests, between cases). */
    static void reset();
};
