#include "json_order.h"

#include <nlohmann/json.hpp>

namespace {

nlohmann::ordered_json parsed(const QByteArray &json)
{
    // Unreadable text gives the "discarded" value, which is neither a list nor an object.
    return nlohmann::ordered_json::parse(json.cbegin(), json.cend(), nullptr, /*allow_exceptions=*/false);
}

QStringList keysUnder(const nlohmann::ordered_json &object, const std::string &name)
{
    QStringList names;
    if (!object.is_object())
        return names;
    const auto nested = object.find(name);
    if (nested != object.end() && nested->is_object()) {
        for (const auto &item : nested->items())
            names.append(QString::fromStdString(item.key()));
    }
    return names;
}

} // namespace

namespace JsonOrder {

QList<QStringList> nestedKeys(const QByteArray &json, const QString &key)
{
    const nlohmann::ordered_json document = parsed(json);
    QList<QStringList> keys;
    if (!document.is_array())
        return keys;
    const std::string name = key.toStdString();
    keys.reserve(qsizetype(document.size()));
    for (const nlohmann::ordered_json &element : document)
        keys.append(keysUnder(element, name));
    return keys;
}

QStringList objectKeys(const QByteArray &json, const QString &key)
{
    return keysUnder(parsed(json), key.toStdString());
}

} // namespace JsonOrder
