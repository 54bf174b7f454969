#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace gateway {

// One change-feed filter, "<column>=<op>.<value>". For `in` the value is the list in
// PostgreSQL array form ("(a,b)" on the wire becomes "{a,b}").
struct FeedFilter {
    QString column;
    QString op;    // eq, neq, lt, lte, gt, gte, in
    QString value;
    const char *sqlOperator() const; // "=", "<>", … (not used for in)
};

// nullopt with `error` set when the text is not a filter this feed understands.
std::optional<FeedFilter> parseFeedFilter(const QString &text, QString *error);

// One frame a client sends: an object (protocol 1.0.0) or [join_ref, ref, topic, event, payload]
// (2.0.0). Refs are text (numbers as their integer text); topic or event is empty when the text is
// not a Phoenix message.
struct FeedFrame {
    QString topic;
    QString event;
    QString ref;
    QString joinRef;
    QJsonObject payload;
};
FeedFrame parseFeedFrame(const QString &text);

} // namespace gateway
