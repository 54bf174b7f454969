#pragma once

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

} // namespace gateway
