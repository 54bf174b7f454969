#include "json_order.h"

#include <nlohmann/json.hpp>

namespace JsonOrder {

QList<QStringList> nestedKeys(const QByteArray &json, const QString &key)
{
    const nlohmann::ordered_json document =
        nlohmann::ordered_json::parse(json.cbegin(), json.cend(), nullptr, /*allow_exceptions=*/false);
    QList<QStringList> keys;
    if (!document.is_array())
        return keys;
    const std::string name = key.toStdString();
    keys.reserve(qsizetype(document.size()));
    for (const nlohmann::ordered_json &element : document) {
        QStringList names;
        if (element.is_object()) {
            const auto nested = element.find(name);
            if (nested != element.end() && nested->is_object()) {
                for (const auto &item : nested->items())
                    names.append(QString::fromStdString(item.key()));
            }
        }
        keys.append(names);
    }
    return keys;
}

} // namespace JsonOrder
