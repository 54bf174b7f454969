#pragma once

#include <QJsonValue>
#include <QString>

#include <exception>

class BackendClient;

namespace TeamPages {
/** The process's backend client, which every team page's repository runs over. */
[[nodiscard]] BackendClient *client();
/** A count as the pages show it: a number or numeric text, fractions cut off; anything else 0. */
[[nodiscard]] qint64 count(const QJsonValue &value);
/** The text of a load failure: the error's own text. */
[[nodiscard]] QString errorText(std::exception_ptr failure);
} // namespace TeamPages
