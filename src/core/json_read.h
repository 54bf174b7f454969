#pragma once

#include "date_time.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <stdexcept>

/** A backend row broke a required rule: a value missing or of the wrong JSON type. */
class JsonTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * Reading backend rows: required values must be present and of the right JSON type (numbers as
 * JSON numbers, never numeric text) or the whole row fails; optional values are read leniently.
 */
namespace JsonRead {
[[nodiscard]] QString requiredText(const QJsonObject &row, const QString &key);
/** An integer or a real, as a double. */
[[nodiscard]] double requiredNumber(const QJsonObject &row, const QString &key);
/** A JSON number without a fractional part. */
[[nodiscard]] qint64 requiredInt(const QJsonObject &row, const QString &key);
[[nodiscard]] bool requiredBool(const QJsonObject &row, const QString &key);

/** Text or null/missing (nothing); any other type fails. */
[[nodiscard]] std::optional<QString> textOrNull(const QJsonObject &row, const QString &key);
/** Number or null/missing (nothing); any other type, numeric text included, fails. */
[[nodiscard]] std::optional<double> numberOrNull(const QJsonObject &row, const QString &key);
[[nodiscard]] std::optional<qint64> intOrNull(const QJsonObject &row, const QString &key);

/** A text, or nothing for null, missing or any other type. */
[[nodiscard]] std::optional<QString> lenientText(const QJsonObject &row, const QString &key);
/**
 * For records outside the strict lead-workflow rules: a number, or a text that reads fully as a
 * number; nothing for anything else.
 */
[[nodiscard]] std::optional<double> lenientNumber(const QJsonObject &row, const QString &key);
/** The flag, or the default when missing, null or not a bool. */
[[nodiscard]] bool flag(const QJsonObject &row, const QString &key, bool defaultValue);
/** The list, or an empty one when missing, null or not a list. */
[[nodiscard]] QJsonArray list(const QJsonObject &row, const QString &key);
/** A list whose elements are kept as text, numbers as their decimal text; other elements are skipped. */
[[nodiscard]] QStringList textList(const QJsonObject &row, const QString &key);
/** A date through DateTime::parseIso; nothing for a non-text or unparsable value. */
[[nodiscard]] std::optional<DateTime> date(const QJsonObject &row, const QString &key);
/** The nested object, or nothing when missing, null or not an object. */
[[nodiscard]] std::optional<QJsonObject> object(const QJsonObject &row, const QString &key);

/** The decimal text of a JSON number as the backend wrote it (integers without ".0"). */
[[nodiscard]] QString numberText(double value);
} // namespace JsonRead
