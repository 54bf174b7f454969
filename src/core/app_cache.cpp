#include "app_cache.h"

#include "preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

/** The store the cache reads and writes; none until init() opened it. */
std::shared_ptr<PreferenceStore> &handle()
{
    static std::shared_ptr<PreferenceStore> opened;
    return opened;
}

QString cachePrefix() { return QStringLiteral("cache."); }
QString viewPrefix() { return QStringLiteral("view."); }

QByteArray encode(const QJsonValue &value)
{
    // QJsonDocument holds only objects and arrays; wrap scalars and strip the brackets again.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> decode(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

} // namespace

void AppCache::init()
{
    if (handle())
        return;
    try {
        handle() = PreferenceStore::get();
    } catch (...) {
        handle().reset();
    }
}

bool AppCache::isOpen() { return handle() != nullptr; }

void AppCache::reset() { handle().reset(); }

std::optional<QString> AppCache::server()
{
    if (!handle())
        return std::nullopt;
    try {
        return handle()->getString(QStringLiteral("server"));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QJsonValue> AppCache::readJson(const QString &key)
{
    if (!handle())
        return std::nullopt;
    try {
        const auto text = handle()->getString(cachePrefix() + key);
        if (!text)
            return std::nullopt;
        const auto value = decode(*text);
        if (!value || value->isNull())
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

void AppCache::writeJson(const QString &key, const QJsonValue &value)
{
    if (!handle() || value.isUndefined())
        return;
    try {
        handle()->setString(cachePrefix() + key, QString::fromUtf8(encode(value)));
    } catch (...) {
        // Best effort: a copy that failed to save is simply not there next time.
    }
}

void AppCache::saveView(const QString &userId, double lat, double lng, double zoom, const QString &loc)
{
    if (userId.isNull())
        return;
    if (!handle())
        return;
    // Written by hand to keep the key order lat, lng, zoom, loc (QJsonObject sorts its keys).
    const QByteArray text = "{\"lat\":" + encode(lat) + ",\"lng\":" + encode(lng) + ",\"zoom\":" + encode(zoom)
        + ",\"loc\":" + encode(loc) + "}";
    try {
        handle()->setString(cachePrefix() + viewPrefix() + userId, QString::fromUtf8(text));
    } catch (...) {
        // Best effort, as every cache write.
    }
}

std::optional<LastView> AppCache::lastView(const QString &userId)
{
    if (userId.isNull())
        return std::nullopt;
    const auto value = readJson(viewPrefix() + userId);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject view = value->toObject();
    const QJsonValue lat = view.value(QStringLiteral("lat"));
    const QJsonValue lng = view.value(QStringLiteral("lng"));
    const QJsonValue zoom = view.value(QStringLiteral("zoom"));
    const QJsonValue loc = view.value(QStringLiteral("loc"));
    if (!lat.isDouble() || !lng.isDouble() || !zoom.isDouble() || !loc.isString())
        return std::nullopt;
    return LastView{lat.toDouble(), lng.toDouble(), zoom.toDouble(), loc.toString()};
}
