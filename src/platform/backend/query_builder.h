#pragma once

#include "http/query_encoding.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

class BackendClient;

/** The answer of a table request. */
struct QueryResult
{
    int status = 0;
    /** Rows as an array, one object for single(), null for writes that return nothing. */
    QJsonValue data;
    /** The total from Content-Range, when a count was asked for and the server gave one. */
    std::optional<qint64> count;
};

struct OrderOptions
{
    bool ascending = false; ///< an order without a direction sorts descending
    bool nullsFirst = false;
};

struct UpsertOptions
{
    QString onConflict;     ///< comma-separated conflict columns; empty uses the primary key
    bool ignoreDuplicates = false;
};

enum class CountMethod { None, Exact, Planned, Estimated };

/**
 * One request against a table or view. Values given to filters are encoded here, never pasted
 * into the address: in.(…) items are quoted when they hold reserved characters, "+" travels as
 * %2B. Copyable; the terminal calls run the request.
 */
class QueryBuilder
{
public:
    QueryBuilder(BackendClient *client, QString table);

    /** Columns to read, or to return from a write (then the written rows come back). */
    QueryBuilder &select(const QString &columns = QStringLiteral("*"));
    QueryBuilder &eq(const QString &column, const QJsonValue &value);
    QueryBuilder &neq(const QString &column, const QJsonValue &value);
    QueryBuilder &gt(const QString &column, const QJsonValue &value);
    QueryBuilder &gte(const QString &column, const QJsonValue &value);
    QueryBuilder &lt(const QString &column, const QJsonValue &value);
    QueryBuilder &lte(const QString &column, const QJsonValue &value);
    QueryBuilder &ilike(const QString &column, const QString &pattern);
    QueryBuilder &in(const QString &column, const QJsonArray &values);
    QueryBuilder &in(const QString &column, const QStringList &values);
    QueryBuilder &isNull(const QString &column);
    QueryBuilder &notNull(const QString &column);
    /** Appends to the order; every order names its nulls position. */
    QueryBuilder &order(const QString &column, OrderOptions options = {});
    QueryBuilder &limit(int count);
    QueryBuilder &offset(int count);
    QueryBuilder &count(CountMethod method);
    QueryBuilder &timeout(std::chrono::milliseconds timeout);

    /** One object or an array of objects; arrays name the union of their keys as columns. */
    QueryBuilder &insert(const QJsonValue &rows);
    QueryBuilder &upsert(const QJsonValue &rows, UpsertOptions options = {});
    QueryBuilder &update(const QJsonObject &values);
    QueryBuilder &remove();

    /** Runs the request; errors throw DatabaseError, NetworkError or TimeoutError. */
    [[nodiscard]] QCoro::Task<QueryResult> execute() const;
    /** The rows; an answer that is not an array fails. */
    [[nodiscard]] QCoro::Task<QJsonArray> rows() const;
    /** Exactly one row, else the server's PGRST116 error. */
    [[nodiscard]] QCoro::Task<QJsonObject> single() const;
    /** None for no row, the row for one; more than one fails like single(). */
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> maybeSingle() const;

    /** The encoded query items of this request, in order. */
    [[nodiscard]] QueryItems queryItems() const;
    /** The filter value as sent, e.g. "in.(a,\"b,c\")". */
    [[nodiscard]] static QString inList(const QJsonArray &values);
    [[nodiscard]] static QString valueText(const QJsonValue &value);

private:
    enum class Method { Select, Insert, Upsert, Update, Delete };
    QueryBuilder &filter(const QString &column, const QString &operatorAndValue);
    [[nodiscard]] static QCoro::Task<QueryResult> run(QueryBuilder query, bool objectAccept);

    QPointer<BackendClient> m_client;
    QString m_table;
    Method m_method = Method::Select;
    std::optional<QString> m_select;
    QueryItems m_filters;
    QStringList m_order;
    std::optional<int> m_limit;
    std::optional<int> m_offset;
    CountMethod m_count = CountMethod::None;
    QJsonValue m_body;
    UpsertOptions m_upsert;
    std::optional<std::chrono::milliseconds> m_timeout;
};
