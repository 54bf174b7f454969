#include "query_builder.h"

#include "backend_client.h"
#include "backend_errors.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

QueryBuilder::QueryBuilder(BackendClient *client, QString table)
    : m_client(client), m_table(std::move(table))
{
}

QString QueryBuilder::valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        const double d = value.toDouble();
        if (std::isfinite(d) && std::floor(d) == d && std::abs(d) < 9007199254740992.0)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(value.isArray()
                                     ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

QString QueryBuilder::inList(const QJsonArray &values)
{
    // Reserved characters of the list grammar, or blanks at either end that would be trimmed.
    static const QRegularExpression needsQuotes(QStringLiteral("[,.:*()\"\\\\]|^\\s|\\s$|^$"));
    QStringList items;
    for (const QJsonValue &v : values) {
        QString text = valueText(v);
        if (v.isString() && needsQuotes.match(text).hasMatch()) {
            text.replace(u'\\', QStringLiteral("\\\\"));
            text.replace(u'"', QStringLiteral("\\\""));
            text = u'"' + text + u'"';
        }
        items << text;
    }
    return QStringLiteral("(") + items.join(u',') + QStringLiteral(")");
}

QueryBuilder &QueryBuilder::filter(const QString &column, const QString &operatorAndValue)
{
    m_filters.append({column, operatorAndValue});
    return *this;
}

QueryBuilder &QueryBuilder::select(const QString &columns)
{
    // Blanks outside double quotes mean nothing to the server and are dropped.
    QString cleaned;
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == u'"')
            quoted = !quoted;
        if (c.isSpace() && !quoted)
            continue;
        cleaned += c;
    }
    m_select = cleaned;
    return *this;
}

QueryBuilder &QueryBuilder::eq(const QString &column, const QJsonValue &value)
{
    // "eq.null" would compare with the text "null"; a null value means IS NULL.
    if (value.isNull() || value.isUndefined())
        return isNull(column);
    return filter(column, QStringLiteral("eq.") + valueText(value));
}

QueryBuilder &QueryBuilder::neq(const QString &column, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return notNull(column);
    return filter(column, QStringLiteral("neq.") + valueText(value));
}

QueryBuilder &QueryBuilder::gt(const QString &column, const QJsonValue &value)
{
    return filter(column, QStringLiteral("gt.") + valueText(value));
}

QueryBuilder &QueryBuilder::gte(const QString &column, const QJsonValue &value)
{
    return filter(column, QStringLiteral("gte.") + valueText(value));
}

QueryBuilder &QueryBuilder::lt(const QString &column, const QJsonValue &value)
{
    return filter(column, QStringLiteral("lt.") + valueText(value));
}

QueryBuilder &QueryBuilder::lte(const QString &column, const QJsonValue &value)
{
    return filter(column, QStringLiteral("lte.") + valueText(value));
}

QueryBuilder &QueryBuilder::ilike(const QString &column, const QString &pattern)
{
    return filter(column, QStringLiteral("ilike.") + pattern);
}

QueryBuilder &QueryBuilder::in(const QString &column, const QJsonArray &values)
{
    return filter(column, QStringLiteral("in.") + inList(values));
}

QueryBuilder &QueryBuilder::in(const QString &column, const QStringList &values)
{
    return in(column, QJsonArray::fromStringList(values));
}

QueryBuilder &QueryBuilder::isNull(const QString &column)
{
    return filter(column, QStringLiteral("is.null"));
}

QueryBuilder &QueryBuilder::notNull(const QString &column)
{
    return filter(column, QStringLiteral("not.is.null"));
}

QueryBuilder &QueryBuilder::order(const QString &column, OrderOptions options)
{
    m_order << column + (options.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"))
                   + (options.nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast"));
    return *this;
}

QueryBuilder &QueryBuilder::limit(int count)
{
    m_limit = count;
    return *this;
}

QueryBuilder &QueryBuilder::offset(int count)
{
    m_offset = count;
    return *this;
}

QueryBuilder &QueryBuilder::count(CountMethod method)
{
    m_count = method;
    return *this;
}

QueryBuilder &QueryBuilder::timeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
    return *this;
}

QueryBuilder &QueryBuilder::insert(const QJsonValue &rows)
{
    m_method = Method::Insert;
    m_body = rows;
    return *this;
}

QueryBuilder &QueryBuilder::upsert(const QJsonValue &rows, UpsertOptions options)
{
    m_method = Method::Upsert;
    m_body = rows;
    m_upsert = std::move(options);
    return *this;
}

QueryBuilder &QueryBuilder::update(const QJsonObject &values)
{
    m_method = Method::Update;
    m_body = values;
    return *this;
}

QueryBuilder &QueryBuilder::remove()
{
    m_method = Method::Delete;
    return *this;
}

QueryItems QueryBuilder::queryItems() const
{
    QueryItems items;
    const bool write = m_method != Method::Select;
    if (m_select)
        items.append({QStringLiteral("select"), *m_select});
    else if (!write)
        items.append({QStringLiteral("select"), QStringLiteral("*")});
    if ((m_method == Method::Insert || m_method == Method::Upsert) && m_body.isArray()) {
        QStringList columns;
        QSet<QString> seen;
        const QJsonArray rows = m_body.toArray();
        for (const QJsonValue &row : rows) {
            for (const QString &key : row.toObject().keys()) {
                if (!seen.contains(key)) {
                    seen.insert(key);
                    columns << u'"' + key + u'"';
                }
            }
        }
        if (!columns.isEmpty())
            items.append({QStringLiteral("columns"), columns.join(u',')});
    }
    if (m_method == Method::Upsert && !m_upsert.onConflict.isEmpty())
        items.append({QStringLiteral("on_conflict"), m_upsert.onConflict});
    items.append(m_filters);
    if (!m_order.isEmpty())
        items.append({QStringLiteral("order"), m_order.join(u',')});
    if (m_offset)
        items.append({QStringLiteral("offset"), QString::number(*m_offset)});
    if (m_limit)
        items.append({QStringLiteral("limit"), QString::number(*m_limit)});
    return items;
}

QCoro::Task<QueryResult> QueryBuilder::execute() const
{
    return run(*this, false);
}

QCoro::Task<QJsonArray> QueryBuilder::rows() const
{
    const QueryResult result = co_await run(*this, false);
    if (result.data.isNull() && m_method != Method::Select)
        co_return QJsonArray();
    if (!result.data.isArray())
        throw DatabaseError(QString::number(result.status),
                            QStringLiteral("Expected a list of rows from %1").arg(m_table));
    co_return result.data.toArray();
}

QCoro::Task<QJsonObject> QueryBuilder::single() const
{
    const QueryResult result = co_await run(*this, true);
    if (!result.data.isObject())
        throw DatabaseError(QStringLiteral("PGRST116"),
                            QStringLiteral("Cannot coerce the result to a single JSON object"), {},
                            {}, 406);
    co_return result.data.toObject();
}

QCoro::Task<std::optional<QJsonObject>> QueryBuilder::maybeSingle() const
{
    const QJsonArray found = co_await rows();
    if (found.isEmpty())
        co_return std::nullopt;
    if (found.size() > 1)
        throw DatabaseError(QStringLiteral("PGRST116"),
                            QStringLiteral("Cannot coerce the result to a single JSON object"),
                            QStringLiteral("The result contains %1 rows").arg(found.size()), {},
                            406);
    co_return found.first().toObject();
}

QCoro::Task<QueryResult> QueryBuilder::run(QueryBuilder query, bool objectAccept)
{
    if (!query.m_client)
        throw NetworkError(QStringLiteral("The backend client is gone"));
    BackendClient::RestCall call;
    call.path = QStringLiteral("/rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(query.m_table));
    call.query = query.queryItems();
    call.timeout = query.m_timeout;

    QStringList prefer;
    switch (query.m_method) {
    case Method::Select: call.method = "GET"; break;
    case Method::Insert: call.method = "POST"; break;
    case Method::Upsert:
        call.method = "POST";
        prefer << (query.m_upsert.ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                                   : QStringLiteral("resolution=merge-duplicates"));
        break;
    case Method::Update: call.method = "PATCH"; break;
    case Method::Delete: call.method = "DELETE"; break;
    }
    call.idempotent = query.m_method == Method::Select;
    if (query.m_method != Method::Select)
        prefer << (query.m_select ? QStringLiteral("return=representation")
                                  : QStringLiteral("return=minimal"));
    switch (query.m_count) {
    case CountMethod::None: break;
    case CountMethod::Exact: prefer << QStringLiteral("count=exact"); break;
    case CountMethod::Planned: prefer << QStringLiteral("count=planned"); break;
    case CountMethod::Estimated: prefer << QStringLiteral("count=estimated"); break;
    }
    if (!prefer.isEmpty())
        call.headers.emplaceBack("Prefer", prefer.join(QStringLiteral(", ")).toUtf8());
    if (objectAccept)
        call.headers.emplaceBack("Accept", "application/vnd.pgrst.object+json");
    if (query.m_method == Method::Insert || query.m_method == Method::Upsert
        || query.m_method == Method::Update)
        call.body = query.m_body.isArray()
                        ? QJsonDocument(query.m_body.toArray()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(query.m_body.toObject()).toJson(QJsonDocument::Compact);

    BackendClient *client = query.m_client;
    const HttpResponse response = co_await client->rest(std::move(call));
    QueryResult result;
    result.status = response.status;
    result.data = co_await client->decodeJson(response.body, response.status);
    if (query.m_count != CountMethod::None)
        result.count = BackendClient::countFromContentRange(response.header("Content-Range"));
    co_return result;
}
