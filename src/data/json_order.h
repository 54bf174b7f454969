#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

/** Reading the key order of JSON objects, which QJsonObject does not keep (it sorts its keys). */
namespace JsonOrder {
/**
 * For a JSON list of objects: per element, the keys of its nested object under key in the order
 * the text writes them; an empty list where the element has no such object. Text that is not a
 * list of JSON values gives no elements.
 */
[[nodiscard]] QList<QStringList> nestedKeys(const QByteArray &json, const QString &key);
/**
 * For one JSON object: the keys of its nested object under key in the order the text writes
 * them. Empty when there is no such object or the text is not a JSON object.
 */
[[nodiscard]] QStringList objectKeys(const QByteArray &json, const QString &key);
} // namespace JsonOrder
