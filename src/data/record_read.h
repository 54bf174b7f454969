#pragma once

#include "date_time.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

/**
 * Reading rules shared by the registry, company-insight, checks and public-money records: a
 * missing or null optional value gives its default, a value of the wrong JSON type fails with
 * JsonTypeError, a text where a decimal number may stand that is not one fails with JsonFormatError.
 */
namespace RecordRead {
/** A text from UTF-8; QStringLiteral cannot stand inside coroutine bodies with this compiler. */
[[nodiscard]] inline QString str(const char *utf8) { return QString::fromUtf8(utf8); }
/** A JSON value as text: texts as they are, numbers in decimal, true/false, "null" for null. */
[[nodiscard]] QString textForm(const QJsonValue &value);
/** The text form of the key's value, or whenMissing when the row lacks the key. */
[[nodiscard]] QString textFormOr(const QJsonObject &row, const QString &key, const QString &whenMissing);
/** Missing or null: empty; otherwise a list whose elements are kept by their text form. */
[[nodiscard]] QStringList texts(const QJsonObject &row, const QString &key);
/** Missing or null: empty; otherwise a list of which only the objects are kept, in order. */
[[nodiscard]] QList<QJsonObject> objects(const QJsonValue &value, const QString &key);
[[nodiscard]] QList<QJsonObject> objects(const QJsonObject &row, const QString &key);
/** The nested object, empty when missing or null. */
[[nodiscard]] QJsonObject objectOrEmpty(const QJsonObject &row, const QString &key);
[[nodiscard]] std::optional<bool> boolOrNull(const QJsonObject &row, const QString &key);
/** True only when the value is exactly the JSON true. */
[[nodiscard]] bool isTrue(const QJsonObject &row, const QString &key);
/** A required JSON number, cut toward zero; one outside the integer range fails. */
[[nodiscard]] qint64 requiredWhole(const QJsonObject &row, const QString &key);
/** A JSON number cut toward zero, or nothing when missing or null. */
[[nodiscard]] std::optional<qint64> wholeOrNull(const QJsonObject &row, const QString &key);
/** A JSON number, or a text read as a decimal number; nothing when missing or null. */
[[nodiscard]] std::optional<double> decimal(const QJsonObject &row, const QString &key);
/** An ISO-8601 date from the value's text; nothing when missing, empty or unreadable. */
[[nodiscard]] std::optional<DateTime> date(const QJsonObject &row, const QString &key);
/** "code description" per code, or the code alone without a description or when both are equal. */
[[nodiscard]] QStringList activityLabels(const QStringList &codes, const QStringList &descriptions);
/** The parts that are not empty after trimming, joined with the separator. */
[[nodiscard]] QString joinPresent(const QStringList &parts, const QString &separator);

/** The answer of a pending call turned by a plain function, so that answers are read outside coroutine bodies. */
template<typename Convert>
auto mapped(QCoro::Task<QJsonValue> reply, Convert convert) -> QCoro::Task<decltype(convert(QJsonValue()))>
{
    co_return convert(co_await std::move(reply));
}

/** Awaits a call whose answer is not read. */
inline QCoro::Task<void> ignored(QCoro::Task<QJsonValue> reply)
{
    co_await std::move(reply);
}
} // namespace RecordRead
