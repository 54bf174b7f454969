#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

class BackendClient;

namespace AdminPages {
/** The process's backend client, which every page of this module runs its repository over. */
[[nodiscard]] BackendClient *client();
/** A value as the pages show it: a text as it is, a number or truth value by its text form, anything else empty. */
[[nodiscard]] QString text(const QJsonValue &value);
/** The row's value of the key as the pages show it. */
[[nodiscard]] QString text(const QJsonObject &row, const QString &key);
/** The values of the keys that are texts, in the order given, empty ones left out. */
[[nodiscard]] QStringList texts(const QJsonObject &row, const QStringList &keys);
/** The database's own message when the failure is a database error of the backend, else none. */
[[nodiscard]] std::optional<QString> databaseMessage(std::exception_ptr failure);
} // namespace AdminPages
