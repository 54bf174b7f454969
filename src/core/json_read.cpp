#include "json_read.h"

#include <QLocale>

#include <cmath>

namespace {

[[noreturn]] void fail(const QString &key, const char *wanted, const QJsonValue &value)
{
    const char *got = value.isUndefined() ? "missing"
        : value.isNull()                  ? "null"
        : value.isString()                ? "text"
        : value.isDouble()                ? "number"
        : value.isBool()                  ? "bool"
        : value.isArray()                 ? "list"
                                          : "object";
    throw JsonTypeError(QStringLiteral("\"%1\": expected %2, got %3").arg(key, QLatin1String(wanted), QLatin1String(got)).toStdString());
}

bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.007199254740992e15; }

} // namespace

namespace JsonRead {

QString requiredText(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (!v.isString())
        fail(key, "text", v);
    return v.toString();
}

double requiredNumber(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (!v.isDouble())
        fail(key, "number", v);
    return v.toDouble();
}

qint64 requiredInt(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (!v.isDouble() || !isWhole(v.toDouble()))
        fail(key, "integer", v);
    return qint64(v.toDouble());
}

bool requiredBool(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (!v.isBool())
        fail(key, "bool", v);
    return v.toBool();
}

std::optional<QString> textOrNull(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(key, "text or null", v);
    return v.toString();
}

std::optional<double> numberOrNull(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        fail(key, "number or null", v);
    return v.toDouble();
}

std::optional<qint64> intOrNull(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble() || !isWhole(v.toDouble()))
        fail(key, "integer or null", v);
    return qint64(v.toDouble());
}

std::optional<QString> lenientText(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<double> lenientNumber(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (v.isDouble())
        return v.toDouble();
    if (!v.isString())
        return std::nullopt;
    bool ok = false;
    const double number = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

bool flag(const QJsonObject &row, const QString &key, bool defaultValue)
{
    const QJsonValue v = row.value(key);
    return v.isBool() ? v.toBool() : defaultValue;
}

QJsonArray list(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

QStringList textList(const QJsonObject &row, const QString &key)
{
    QStringList texts;
    const QJsonArray elements = list(row, key);
    for (const QJsonValue &element : elements) {
        if (element.isString())
            texts.append(element.toString());
        else if (element.isDouble())
            texts.append(numberText(element.toDouble()));
    }
    return texts;
}

std::optional<DateTime> date(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (!v.isString())
        return std::nullopt;
    return DateTime::parseIso(v.toString());
}

std::optional<QJsonObject> object(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

QString numberText(double value)
{
    if (isWhole(value))
        return QString::number(qint64(value));
    // The shortest text that reads back as the same double (0.1, not 0.10000000000000001).
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace JsonRead
