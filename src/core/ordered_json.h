#pragma once

#include <QByteArray>
#include <QJsonValue>

/**
 * Compact JSON written piece by piece, for bodies whose key order matters (QJsonObject sorts its
 * keys). Numbers come out in their shortest form that reads back to the same value.
 */
namespace OrderedJson {
/** The value's own compact JSON text. */
[[nodiscard]] QByteArray value(const QJsonValue &value);
[[nodiscard]] inline QByteArray string(const QString &text) { return value(QJsonValue(text)); }
[[nodiscard]] inline QByteArray number(double number) { return value(QJsonValue(number)); }
} // namespace OrderedJson
