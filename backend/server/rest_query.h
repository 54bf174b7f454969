#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace gateway {

// The query language of the REST data API, parsed into plain values; nothing here touches SQL.

struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;  // column or embedded relation
    QString alias; // output key; empty = name
    QString cast;  // column cast, empty = none
    QString hint;  // relation!hint: a foreign key name
    bool inner = false;
    QList<SelectItem> children;
};

struct Filter {
    QString column;
    bool negate = false;
    QString op;         // eq neq gt gte lt lte like ilike in is
    QString value;      // the operand (for `is`: null, true, false or unknown)
    QStringList values; // the operands of `in`
};

struct OrderTerm {
    QString column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

struct QueryError {
    QString message;
    QString details;
};

// Embeds nest at most this deep (rel(rel(…)) counts one per level); deeper lists are refused
// before anything is parsed, so no input can exhaust the stack.
inline constexpr int kDefaultMaxSelectDepth = 10;
std::optional<QList<SelectItem>> parseSelect(const QString &text, QueryError *error, int maxDepth = kDefaultMaxSelectDepth);
std::optional<Filter> parseFilter(const QString &column, const QString &text, QueryError *error);
std::optional<QList<OrderTerm>> parseOrder(const QString &text, QueryError *error);
// A comma list of column names (on_conflict=a,b and columns="a","b").
std::optional<QStringList> parseColumnList(const QString &text, QueryError *error);
// in.(a,"b,c","d\"e") → a | b,c | d"e
std::optional<QStringList> parseInList(const QString &text, QueryError *error);

} // namespace gateway
