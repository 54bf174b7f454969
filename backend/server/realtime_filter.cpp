#include "realtime_filter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace gateway {

const char *FeedFilter::sqlOperator() const
{
    if (op == QLatin1String("eq"))
        return "=";
    if (op == QLatin1String("neq"))
        return "<>";
    if (op == QLatin1String("lt"))
        return "<";
    if (op == QLatin1String("lte"))
        return "<=";
    if (op == QLatin1String("gt"))
        return ">";
    if (op == QLatin1String("gte"))
        return ">=";
    return nullptr;
}

std::optional<FeedFilter> parseFeedFilter(const QString &text, QString *error)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const qsizetype dot = eq < 0 ? -1 : text.indexOf(QLatin1Char('.'), eq + 1);
    if (eq <= 0 || dot < 0) {
        *error = QStringLiteral("Error parsing `filter` params: %1").arg(text);
        return std::nullopt;
    }
    FeedFilter filter;
    filter.column = text.left(eq);
    filter.op = text.mid(eq + 1, dot - eq - 1);
    filter.value = text.mid(dot + 1);
    if (filter.op == QLatin1String("in")) {
        if (!filter.value.startsWith(QLatin1Char('(')) || !filter.value.endsWith(QLatin1Char(')')) || filter.value.size() < 2) {
            *error = QStringLiteral("Error parsing `filter` params: `in` needs a list in parentheses: %1").arg(text);
            return std::nullopt;
        }
        const QString inner = filter.value.mid(1, filter.value.size() - 2);
        if (inner.split(QLatin1Char(',')).size() > 100) {
            *error = QStringLiteral("Error parsing `filter` params: `in` takes at most 100 values");
            return std::nullopt;
        }
        filter.value = QLatin1Char('{') + inner + QLatin1Char('}');
        return filter;
    }
    if (!filter.sqlOperator()) {
        *error = QStringLiteral("Error parsing `filter` params: unsupported operator %1").arg(filter.op);
        return std::nullopt;
    }
    return filter;
}

FeedFrame parseFeedFrame(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QJsonObject frame = doc.object();
    if (doc.isArray()) {
        const QJsonArray a = doc.array();
        frame = {{QStringLiteral("join_ref"), a.at(0)}, {QStringLiteral("ref"), a.at(1)}, {QStringLiteral("topic"), a.at(2)},
                 {QStringLiteral("event"), a.at(3)}, {QStringLiteral("payload"), a.at(4)}};
    }
    auto refText = [](const QJsonValue &v) {
        return v.isString() ? v.toString() : (v.isDouble() ? QString::number(v.toInteger()) : QString());
    };
    return {frame.value(QStringLiteral("topic")).toString(), frame.value(QStringLiteral("event")).toString(),
            refText(frame.value(QStringLiteral("ref"))), refText(frame.value(QStringLiteral("join_ref"))),
            frame.value(QStringLiteral("payload")).toObject()};
}

} // namespace gateway
