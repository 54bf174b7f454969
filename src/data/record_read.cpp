#include "record_read.h"

#include "json_read.h"
#include "models.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace RecordRead {

namespace {

[[noreturn]] void wrongKind(const QString &key, const char *wanted)
{
    throw JsonTypeError(QStringLiteral("\"%1\": expected %2").arg(key, QLatin1String(wanted)).toStdString());
}

bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

} // namespace

QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return JsonRead::numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

QString textFormOr(const QJsonObject &row, const QString &key, const QString &whenMissing)
{
    const QJsonValue v = row.value(key);
    return v.isUndefined() ? whenMissing : textForm(v);
}

QStringList texts(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (absent(v))
        return {};
    if (!v.isArray())
        wrongKind(key, "list");
    QStringList out;
    const QJsonArray elements = v.toArray();
    for (const QJsonValue &element : elements)
        out.append(textForm(element));
    return out;
}

QList<QJsonObject> objects(const QJsonValue &value, const QString &key)
{
    if (absent(value))
        return {};
    if (!value.isArray())
        wrongKind(key, "list");
    QList<QJsonObject> out;
    const QJsonArray elements = value.toArray();
    for (const QJsonValue &element : elements) {
        if (element.isObject())
            out.append(element.toObject());
    }
    return out;
}

QList<QJsonObject> objects(const QJsonObject &row, const QString &key)
{
    return objects(row.value(key), key);
}

QJsonObject objectOrEmpty(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (absent(v))
        return {};
    if (!v.isObject())
        wrongKind(key, "object");
    return v.toObject();
}

std::optional<bool> boolOrNull(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isBool())
        wrongKind(key, "bool or null");
    return v.toBool();
}

bool isTrue(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    return v.isBool() && v.toBool();
}

qint64 requiredWhole(const QJsonObject &row, const QString &key)
{
    // Cut toward zero; a number past the integer range has no whole value, so the row fails.
    const double cut = std::trunc(JsonRead::requiredNumber(row, key));
    if (!(cut >= -0x1p63 && cut < 0x1p63))
        wrongKind(key, "a number within the integer range");
    return qint64(cut);
}

std::optional<qint64> wholeOrNull(const QJsonObject &row, const QString &key)
{
    if (!JsonRead::numberOrNull(row, key))
        return std::nullopt;
    return requiredWhole(row, key);
}

std::optional<double> decimal(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (absent(v))
        return std::nullopt;
    if (v.isDouble())
        return v.toDouble();
    if (!v.isString())
        wrongKind(key, "number, numeric text or null");
    bool ok = false;
    const double n = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(n))
        throw JsonFormatError(QStringLiteral("\"%1\": not a number: %2").arg(key, v.toString()).toStdString());
    return n;
}

std::optional<DateTime> date(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (absent(v))
        return std::nullopt;
    const std::optional<DateTime> parsed = DateTime::parseIso(textForm(v));
    if (!parsed || !parsed->isValid())
        return std::nullopt;
    return parsed;
}

QStringList activityLabels(const QStringList &codes, const QStringList &descriptions)
{
    QStringList labels;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString &code = codes[i];
        if (i >= descriptions.size() || descriptions[i] == code)
            labels.append(code);
        else
            labels.append(code + QLatin1Char(' ') + descriptions[i]);
    }
    return labels;
}

QString joinPresent(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.trimmed().isEmpty())
            kept.append(part);
    }
    return kept.join(separator);
}

} // namespace RecordRead
