/*
 * Answers REST data requests by turning each into at most one SQL statement whose result already
 * holds the JSON text of the answer. RestService::handle checks the caller, the profile and the
 * media type, then passes the path to a RestHandler, which works for one request against one
 * catalogue snapshot. The handler parses the query string first, then plans SQL with values
 * collected in an SqlParams, and hands both to GatewayContext::run. Reads, writes and
 * row-returning calls share a column layout: 0 the array, 1 the row count, 2 the first row, 3 an
 * extra that depends on the statement. The code building the response reads these positions by
 * number, so the SQL text and the response code must change together.
 */
#include "rest_service.h"

#include "rest_query.h"
#include "rest_sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace gateway {

namespace {

// The alias of the relation being selected from. The planner prefixes columns with it, so each
// `from` that goes with a planned select list has to introduce the same name. Write targets use
// "_tw" instead, because the returned rows are selected again under this alias.
const QString kRoot = QStringLiteral("_t0");

// What the Prefer header asked for. The flags steer the SQL as well as the status, while `applied`
// keeps the recognised entries in header order for the Preference-Applied header of a write.
struct Preferences {
    bool representation = false;
    bool merge = false;
    bool ignore = false;
    bool countExact = false;
    QStringList applied;
};

// Splits the header at commas and compares each trimmed part exactly; unknown preferences are
// ignored and left out of `applied`. Both duplicate resolutions may end up set, in which case
// insert() lets `ignore` win because it tests that flag first.
Preferences preferences(const HttpRequest &request)
{
    Preferences prefs;
    for (QByteArray part : request.header("prefer").split(',')) {
        part = part.trimmed();
        if (part == "return=representation") {
            prefs.representation = true;
            prefs.applied << QString::fromUtf8(part);
        } else if (part == "return=minimal") {
            prefs.applied << QString::fromUtf8(part);
        } else if (part == "resolution=merge-duplicates") {
            prefs.merge = true;
            prefs.applied << QString::fromUtf8(part);
        } else if (part == "resolution=ignore-duplicates") {
            prefs.ignore = true;
            prefs.applied << QString::fromUtf8(part);
        } else if (part == "count=exact" || part == "count=planned" || part == "count=estimated") {
            // Planned and estimated counts are answered with an exact one, so the echoed
            // preference names what was done: "count=planned" is reported as "count=exact".
            prefs.countExact = true;
            prefs.applied << QStringLiteral("count=exact");
        }
    }
    return prefs;
}

// The query string after parsing, before any name is checked against the catalogue. The optionals
// keep "not given" apart from a given value: without on_conflict the primary key is used, and
// without columns the keys of the body are.
struct ParsedQuery {
    QList<SelectItem> select;
    QList<Filter> filters;
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    std::optional<QStringList> onConflict;
    std::optional<QStringList> columns;
    // A list of pairs and not a map, because a column may be filtered twice: age=gte.18&age=lt.65
    // keeps both entries and both conditions apply.
    QList<QPair<QString, QString>> others; // not reserved: filters, or the arguments of a GET call
};

HttpResponse planError(const PlanError &error)
{
    return HttpResponse::apiError(error.status, error.code, error.message, error.details, error.hint);
}

HttpResponse parseFailure(const QueryError &error)
{
    return HttpResponse::apiError(400, QStringLiteral("PGRST100"), error.message, error.details);
}

// Returns nothing for text that is not a whole number, for a negative number and for one beyond 64
// bits, so the caller can refuse "abc", "-1" and "99999999999999999999" alike.
std::optional<qint64> nonNegative(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// Sorts the parameters into reserved ones, parsed here, and the rest, kept as text in `others`.
// The rest must wait, because only the caller knows whether a name is a column to filter on or an
// argument of a function. The first bad parameter ends the parse with a 400 answer. A repeated
// select, limit or offset replaces the earlier one, while repeated order parameters add up.
std::variant<ParsedQuery, HttpResponse> parseQuery(const HttpRequest &request, int maxEmbedDepth)
{
    ParsedQuery query;
    bool selectSeen = false;
    QueryError error;
    for (const auto &[key, value] : request.queryItems()) {
        // The key may travel in the query string; skipping it here keeps it from being taken for a
        // filter on a column of that name.
        if (key == QLatin1String("apikey"))
            continue;
        if (key == QLatin1String("select")) {
            auto items = parseSelect(value, &error, maxEmbedDepth);
            if (!items)
                return parseFailure(error);
            query.select = *items;
            selectSeen = true;
        } else if (key == QLatin1String("order")) {
            auto terms = parseOrder(value, &error);
            if (!terms)
                return parseFailure(error);
            query.order += *terms;
        } else if (key == QLatin1String("limit") || key == QLatin1String("offset")) {
            const auto number = nonNegative(value);
            if (!number) {
                return HttpResponse::apiError(400, QStringLiteral("PGRST100"),
                                              QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(key, value));
            }
            (key == QLatin1String("limit") ? query.limit : query.offset) = number;
        } else if (key == QLatin1String("on_conflict") || key == QLatin1String("columns")) {
            auto names = parseColumnList(value, &error);
            if (!names)
                return parseFailure(error);
            (key == QLatin1String("on_conflict") ? query.onConflict : query.columns) = names;
        } else if (key == QLatin1String("or") || key == QLatin1String("and") || key.contains(QLatin1Char('.'))) {
            // Refused openly instead of being passed on as a filter, since ignoring such a
            // condition would widen the set of rows that a read returns or a write changes.
            return HttpResponse::apiError(400, QStringLiteral("PGRST100"),
                                          QStringLiteral("\"failed to parse filter (%1)\"").arg(key),
                                          QStringLiteral("logic trees and filters on embedded resources are not supported"));
        } else {
            query.others.append({key, value});
        }
    }
    // An absent select is parsed as empty text, so it gives the same list as an empty one. The
    // result is dereferenced without a test, so parseSelect has to keep accepting empty text.
    if (!selectSeen)
        query.select = *parseSelect(QString(), &error);
    return query;
}

// Appends one filter per pair and returns nothing on success, an error response on the first pair
// that does not parse. `pairs` may be query.others itself, as in table(): only query.filters grows
// here, so the loop is not disturbed. After a failure the filters are partly filled and the caller
// drops the query.
std::optional<HttpResponse> takeFilters(ParsedQuery &query, const QList<QPair<QString, QString>> &pairs)
{
    QueryError error;
    for (const auto &[key, value] : pairs) {
        auto filter = parseFilter(key, value, &error);
        if (!filter)
            return parseFailure(error);
        query.filters.append(*filter);
    }
    return std::nullopt;
}

// Looks for the media type anywhere in the Accept header, so it is also found inside a list or
// with parameters after it. Callers then answer with a bare object and refuse any row count other
// than one.
bool wantsSingleObject(const HttpRequest &request)
{
    return request.header("accept").contains("application/vnd.pgrst.object+json");
}

// Passes as soon as one listed type can be served; order and q values play no part. Parameters are
// cut off before the comparison, so "text/html, application/json;q=0.9" passes on its second
// entry. A missing header accepts anything.
std::optional<HttpResponse> checkAccept(const HttpRequest &request)
{
    const QByteArray accept = request.header("accept");
    if (accept.isEmpty())
        return std::nullopt;
    for (QByteArray type : accept.split(',')) {
        type = type.trimmed();
        const qsizetype semicolon = type.indexOf(';');
        if (semicolon >= 0)
            type = type.left(semicolon).trimmed();
        if (type == "application/json" || type == "*/*" || type == "application/*"
            || type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object")
            return std::nullopt;
    }
    return HttpResponse::apiError(406, QStringLiteral("PGRST107"),
                                  QStringLiteral("None of these media types are available: %1").arg(QString::fromUtf8(accept)));
}

// Only one schema is served, so a profile header can do no more than confirm it. Both headers are
// tested whatever the method is, and an absent or empty one passes.
std::optional<HttpResponse> checkProfile(const HttpRequest &request, const QString &schema)
{
    for (const QByteArray &name : {QByteArrayLiteral("accept-profile"), QByteArrayLiteral("content-profile")}) {
        const QByteArray value = request.header(name);
        if (!value.isEmpty() && QString::fromUtf8(value) != schema) {
            return HttpResponse::apiError(406, QStringLiteral("PGRST106"),
                                          QStringLiteral("The schema must be one of the following: %1").arg(schema),
                                          QStringLiteral("Invalid schema: %1").arg(QString::fromUtf8(value)));
        }
    }
    return std::nullopt;
}

// Writes to every row of a table are refused, as the hosted service's safe-update extension
// refuses them; the application always names the rows it changes.
HttpResponse unfilteredWrite(const char *command)
{
    return HttpResponse::apiError(400, QStringLiteral("21000"), QStringLiteral("%1 requires a WHERE clause").arg(QLatin1String(command)));
}

HttpResponse singleObjectError(qint64 rows)
{
    return HttpResponse::apiError(406, QStringLiteral("PGRST116"), QStringLiteral("Cannot coerce the result to a single JSON object"),
                                  QStringLiteral("The result contains %1 rows").arg(rows));
}

QByteArray contentRange(qint64 offset, qint64 rows, std::optional<qint64> total)
{
    const QByteArray totalText = total ? QByteArray::number(*total) : QByteArray("*");
    if (rows <= 0)
        return "*/" + totalText;
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + rows - 1) + '/' + totalText;
}

// Quotes schema and name separately, so a dot inside either cannot be read as the separator. The
// result serves as a table name, as a function name and, in null::table, as a row type.
QString qualified(const Catalog &catalog, const QString &name)
{
    return quoteIdent(catalog.schema()) + QLatin1Char('.') + quoteIdent(name);
}

// Numbers are bound as parameters in text form, and the cast gives them the type that limit and
// offset expect. Nothing is added to the SQL or to `params` for a part that was not given.
QString limitOffset(const ParsedQuery &query, SqlParams &params)
{
    QString sql;
    if (query.limit)
        sql += QLatin1String(" limit ") + params.add(QString::number(*query.limit)) + QLatin1String("::bigint");
    if (query.offset)
        sql += QLatin1String(" offset ") + params.add(QString::number(*query.offset)) + QLatin1String("::bigint");
    return sql;
}

// Columns 0–2 of every read statement: the rows as a JSON array, their count, the first row. An
// answer uses either the array or the first row, never both: the other stays null, so a list of
// thousands of rows is not parsed again in the database only to pick out its first element.
QString rowsColumns(bool firstRow, const QString &value = QStringLiteral("_r"))
{
    // json_agg over no rows is SQL null. The array form turns that into '[]' so that an empty list
    // is still valid JSON; the first-row form leaves the null for the caller to handle.
    return firstRow ? QStringLiteral("null::text, count(*), (json_agg(%1) -> 0)::text").arg(value)
                    : QStringLiteral("coalesce(json_agg(%1), '[]')::text, count(*), null::text").arg(value);
}

// Serves one request: table() or rpc() is called once, and the private methods build and run the
// SQL. Planning problems come back as finished responses in a variant, so callers only have to
// test and return them.
class RestHandler {
public:
    RestHandler(const HttpRequest &request, GatewayContext &context, RequestIdentity identity)
        : m_request(request), m_context(context), m_snapshot(context.catalog()), m_identity(std::move(identity))
    {
    }

    HttpResponse table(const QString &name);
    HttpResponse rpc(const QString &name);

private:
    // A read of `relation` from `from` (which names it kRoot): the whole select statement with
    // filters, order and page, and its where clause alone (for a count).
    struct RowsPlan {
        QString select;
        QString where;
    };
    std::variant<RowsPlan, HttpResponse> planRows(const Relation &relation, const ParsedQuery &query, const QString &from,
                                                  SqlParams &params);
    HttpResponse read(const Relation &relation, ParsedQuery &query);
    HttpResponse insert(const Relation &relation, ParsedQuery &query);
    HttpResponse update(const Relation &relation, ParsedQuery &query);
    HttpResponse remove(const Relation &relation, ParsedQuery &query);
    HttpResponse write(const Relation &relation, const ParsedQuery &query, const QString &writeSql, SqlParams &params,
                       bool returnsInserted, int successStatus);
    HttpResponse rowsResponse(const GatewayContext::TxResult &tx, const ParsedQuery &query, bool countExact,
                              bool single, bool head);

    // Held by reference, like the context, so the handler must not outlive the call that created
    // it.
    const HttpRequest &m_request;
    GatewayContext &m_context;
    // The catalogue this request plans against; a reload elsewhere does not change it midway.
    std::shared_ptr<const Catalog> m_snapshot;
    // Who the statement runs as. It goes to run() with each statement, and to errorResponse() when
    // the database reports an error.
    RequestIdentity m_identity;
};

// Finds the relation, parses the query and then chooses by method. Every parameter that is not
// reserved is a filter here. Because parsing comes before the method test, a malformed query is
// answered with 400 even when the method itself would get 405.
HttpResponse RestHandler::table(const QString &name)
{
    const Relation *relation = m_snapshot->relation(name);
    // The catalogue is looked at again only when the name is unknown, so a newly created table can
    // be found without a check on each request. The lookup has to be repeated on the new snapshot,
    // because `relation` points into the catalogue that m_snapshot keeps alive.
    if (!relation && m_context.reloadCatalogIfChanged()) {
        m_snapshot = m_context.catalog();
        relation = m_snapshot->relation(name);
    }
    if (!relation) {
        return HttpResponse::apiError(404, QStringLiteral("PGRST205"),
                                      QStringLiteral("Could not find the table '%1.%2' in the schema cache").arg(m_snapshot->schema(), name));
    }
    auto parsed = parseQuery(m_request, m_context.config().maxEmbedDepth);
    if (auto *failure = std::get_if<HttpResponse>(&parsed))
        return *failure;
    ParsedQuery query = std::get<ParsedQuery>(std::move(parsed));
    if (auto failure = takeFilters(query, query.others))
        return *failure;
    const QByteArray &method = m_request.method;
    if (method == "GET" || method == "HEAD")
        return read(*relation, query);
    if (method == "POST")
        return insert(*relation, query);
    if (method == "PATCH")
        return update(*relation, query);
    if (method == "DELETE")
        return remove(*relation, query);
    return HttpResponse::apiError(405, QStringLiteral("PGRST117"),
                                  QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromUtf8(method)));
}

// Turns the result of read() into a response. Column 3 is read only with countExact, since the
// statement has no such column otherwise.
HttpResponse RestHandler::rowsResponse(const GatewayContext::TxResult &tx, const ParsedQuery &query, bool countExact,
                                       bool single, bool head)
{
    const qint64 rows = tx.result.value(0, 1).toLongLong();
    std::optional<qint64> total;
    if (countExact)
        total = tx.result.value(0, 3).toLongLong();
    const qint64 offset = query.offset.value_or(0);
    HttpResponse response;
    if (single) {
        response = HttpResponse::json(200, tx.result.value(0, 2));
        response.contentType = "application/vnd.pgrst.object+json; charset=utf-8";
    } else {
        // Partial content is reported only when the total is known: 10 rows out of 45 give 206, 45
        // out of 45 give 200, and without a count it is 200.
        const int status = total && rows < *total ? 206 : 200;
        response = HttpResponse::json(status, tx.result.value(0, 0));
    }
    response.addHeader("Content-Range", contentRange(offset, rows, total));
    if (countExact)
        response.addHeader("Preference-Applied", "count=exact");
    // The statement ran as for GET, so the headers describe the real rows; only the body is
    // dropped.
    if (head)
        response.body.clear();
    return response;
}

// Plans the pieces separately and joins them into one select. `from` must introduce kRoot, and
// `params` must be the same object that goes to run(), since the SQL refers to the values
// collected there.
std::variant<RestHandler::RowsPlan, HttpResponse> RestHandler::planRows(const Relation &relation, const ParsedQuery &query,
                                                                        const QString &from, SqlParams &params)
{
    QueryPlanner planner(*m_snapshot, params);
    PlanError error;
    QStringList conditions;
    // The select list can add conditions of its own to `conditions`. They are merged with the
    // filters below, so they restrict both the rows and the count that reuses the where clause.
    const auto list = planner.selectList(relation, kRoot, query.select, conditions, &error);
    if (!list)
        return planError(error);
    const auto where = planner.filters(relation, kRoot, query.filters, &error);
    if (!where)
        return planError(error);
    conditions = *where + conditions;
    const auto order = planner.orderBy(relation, kRoot, query.order, &error);
    if (!order)
        return planError(error);
    RowsPlan plan;
    plan.where = conditions.isEmpty() ? QString() : QLatin1String(" where ") + conditions.join(QLatin1String(" and "));
    plan.select = QStringLiteral("select %1 from %2%3").arg(*list, from, plan.where);
    if (!order->isEmpty())
        plan.select += QLatin1String(" order by ") + *order;
    // Order and page are added to the select only. plan.where stays free of them, which lets a
    // count cover all matching rows and not just the current page.
    plan.select += limitOffset(query, params);
    return plan;
}

// Runs the planned select as a subquery and aggregates it into a single result row. A positive
// maxRows lowers the limit but never raises it: with 1000 configured, a request for 5000 gets
// 1000, one for 10 gets 10, and one without a limit gets 1000.
HttpResponse RestHandler::read(const Relation &relation, ParsedQuery &query)
{
    // The hosted service caps the rows of one read; the same cap can be set here.
    if (const int maxRows = m_context.config().maxRows; maxRows > 0)
        query.limit = std::min<qint64>(query.limit.value_or(maxRows), maxRows);
    SqlParams params;
    const QString from = qualified(*m_snapshot, relation.name) + QLatin1String(" as ") + quoteIdent(kRoot);
    const auto plan = planRows(relation, query, from, params);
    if (const auto *failure = std::get_if<HttpResponse>(&plan))
        return *failure;
    const RowsPlan &rows = std::get<RowsPlan>(plan);
    const Preferences prefs = preferences(m_request);
    const bool single = wantsSingleObject(m_request);
    QString sql = QStringLiteral("select %1").arg(rowsColumns(single));
    // The total is counted over the same source and conditions but without the limit. It reuses
    // the placeholders already in the where clause, so no value has to be bound a second time.
    if (prefs.countExact)
        sql += QStringLiteral(", (select count(*) from %1%2)").arg(from, rows.where);
    sql += QStringLiteral(" from (%1) as _r").arg(rows.select);

    // The check for a single object looks at the row count in column 1. The first-row text alone
    // would not do, because it also looks normal when two or more rows matched.
    const auto tx = m_context.run(m_identity, true, m_request, {sql.toUtf8(), params.values()},
                                  [single](const PgResult &result) -> std::optional<HttpResponse> {
                                      const qint64 rows = result.value(0, 1).toLongLong();
                                      if (single && rows != 1)
                                          return singleObjectError(rows);
                                      return std::nullopt;
                                  });
    if (tx.refusal)
        return *tx.refusal;
    if (!tx.ok)
        return m_context.errorResponse(tx.error, m_identity);
    return rowsResponse(tx, query, prefs.countExact, single, m_request.method == "HEAD");
}

// Runs the insert, update or delete prepared by the caller and shapes the answer. `writeSql` must
// call its target "_tw" and have no returning clause, as one is appended here. `params` already
// holds the values of `writeSql`, and the select list adds its own to the same object.
// `returnsInserted` marks an insert, and `successStatus` is the status when no rows are sent back.
HttpResponse RestHandler::write(const Relation &relation, const ParsedQuery &query, const QString &writeSql,
                                SqlParams &params, bool returnsInserted, int successStatus)
{
    const Preferences prefs = preferences(m_request);
    const bool single = wantsSingleObject(m_request);
    // A request for a single object needs the row count for its check even when no representation
    // was asked for.
    const bool needRows = prefs.representation || single;
    QString sql;
    if (needRows) {
        QueryPlanner planner(*m_snapshot, params);
        PlanError error;
        QStringList conditions;
        const auto list = planner.selectList(relation, kRoot, query.select, conditions, &error);
        if (!list)
            return planError(error);
        // These conditions limit the rows that are returned and counted, not the rows that are
        // written: the write sits in the with clause and is complete in itself.
        const QString whereSql = conditions.isEmpty() ? QString() : QLatin1String(" where ") + conditions.join(QLatin1String(" and "));
        // Returning "_tw".* and not * matters for an update, whose from clause would otherwise add
        // the columns of _b to the result. In PostgreSQL a freshly inserted row has xmax 0, while
        // one updated through on conflict does not, which tells the two apart. Column 3 is true if
        // at least one row was new; for other writes it is a constant that keeps the layout.
        sql = QStringLiteral("with _w as (%1 returning %2.*%3) select %4, %5 from (select %6 from _w as %7%8) as _r")
                  .arg(writeSql, quoteIdent(QStringLiteral("_tw")),
                       returnsInserted ? QStringLiteral(", (%1.xmax = 0) as \"_brontavela_inserted\"").arg(quoteIdent(QStringLiteral("_tw")))
                                       : QString(),
                       rowsColumns(single),
                       returnsInserted ? QStringLiteral("(select coalesce(bool_or(\"_brontavela_inserted\"), false) from _w)")
                                       : QStringLiteral("true"),
                       *list, quoteIdent(kRoot), whereSql);
    } else if (returnsInserted && (prefs.merge || prefs.ignore)) {
        // An upsert tells apart "something inserted" (201) from "all merged" (200).
        sql = QStringLiteral("with _w as (%1 returning (%2.xmax = 0) as \"_brontavela_inserted\") "
                             "select null, count(*), null, coalesce(bool_or(\"_brontavela_inserted\"), false) from _w")
                  .arg(writeSql, quoteIdent(QStringLiteral("_tw")));
    } else {
        sql = writeSql;
    }
    // With a single object wanted, the check sees the count of returned rows. Otherwise it passes
    // at once, which is needed because a plain write has no returning clause and so no row to read
    // a count from.
    const auto tx = m_context.run(m_identity, false, m_request, {sql.toUtf8(), params.values()},
                                  [single](const PgResult &result) -> std::optional<HttpResponse> {
                                      if (!single)
                                          return std::nullopt;
                                      const qint64 rows = result.value(0, 1).toLongLong();
                                      if (rows != 1)
                                          return singleObjectError(rows);
                                      return std::nullopt;
                                  });
    if (tx.refusal)
        return *tx.refusal;
    if (!tx.ok)
        return m_context.errorResponse(tx.error, m_identity);

    const bool isInsert = m_request.method == "POST";
    HttpResponse response;
    if (!needRows) {
        // Column 3 exists here only for an upsert, so the preference flags must be tested before
        // it is read. Three rows that all existed give "f", PostgreSQL's text for false, and so
        // 200; one new row among them gives 201. Ignored rows are not returned at all, and
        // coalesce makes that empty case false too.
        const bool allMerged = returnsInserted && (prefs.merge || prefs.ignore) && tx.result.value(0, 3) == "f";
        response = HttpResponse::empty(allMerged ? 200 : successStatus);
        response.addHeader("Content-Range", "*/*");
    } else {
        const qint64 rows = tx.result.value(0, 1).toLongLong();
        int status = isInsert ? 201 : 200;
        if (isInsert && (prefs.merge || prefs.ignore) && tx.result.value(0, 3) == "f")
            status = 200; // every row was merged into an existing one
        if (prefs.representation) {
            response = single ? HttpResponse::json(status, tx.result.value(0, 2)) : HttpResponse::json(status, tx.result.value(0, 0));
            if (single)
                response.contentType = "application/vnd.pgrst.object+json; charset=utf-8";
        } else {
            response = HttpResponse::empty(successStatus);
        }
        response.addHeader("Content-Range", isInsert || m_request.method == "DELETE"
                                                ? "*/" + QByteArray::number(rows)
                                                : contentRange(0, rows, rows));
    }
    if (!prefs.applied.isEmpty())
        response.addHeader("Preference-Applied", prefs.applied.join(QLatin1String(", ")).toUtf8());
    return response;
}

// Builds an insert from one object or an array of objects. The parsed body serves only to validate
// it and to collect column names; the values reach the database as the original text and are
// converted there to the column types.
HttpResponse RestHandler::insert(const Relation &relation, ParsedQuery &query)
{
    QJsonParseError parseError;
    const QJsonDocument body = QJsonDocument::fromJson(m_request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || (!body.isObject() && !body.isArray())) {
        return HttpResponse::apiError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    }
    QStringList columns;
    if (query.columns) {
        columns = *query.columns;
    } else {
        // Without a columns parameter the column list is the union of all keys: [{"a":1},{"b":2}]
        // gives a and b. Because both are then named in the insert, a row lacking one gets null
        // there and not the column's default.
        const QJsonArray rows = body.isArray() ? body.array() : QJsonArray{body.object()};
        for (const QJsonValue &row : rows) {
            if (!row.isObject())
                return HttpResponse::apiError(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
            for (const QString &key : row.toObject().keys()) {
                if (!columns.contains(key))
                    columns << key;
            }
        }
    }
    PlanError error;
    SqlParams params;
    QueryPlanner planner(*m_snapshot, params);
    // Unknown names are refused before any SQL is built, which gives the client a clear message in
    // place of a database error.
    for (const QString &column : columns) {
        if (!relation.column(column)) {
            return HttpResponse::apiError(400, QStringLiteral("PGRST204"),
                                          QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(column, relation.name));
        }
    }
    const Preferences prefs = preferences(m_request);
    // An upsert without on_conflict matches on the primary key. Names given in on_conflict are
    // checked below even when the request turns out to be a plain insert.
    QStringList conflict = query.onConflict.value_or(relation.primaryKey);
    if ((prefs.merge || prefs.ignore) && conflict.isEmpty()) {
        return HttpResponse::apiError(400, QStringLiteral("PGRST100"),
                                      QStringLiteral("An upsert on '%1' needs on_conflict: it has no primary key").arg(relation.name));
    }
    for (const QString &column : conflict) {
        if (!planner.checkColumn(relation, column, &error))
            return planError(error);
    }
    QStringList quoted;
    for (const QString &column : columns)
        quoted << quoteIdent(column);
    const QString table = qualified(*m_snapshot, relation.name);
    QString sql;
    // SQL has no form for an empty column list, so a body without keys, such as {}, becomes an
    // insert of defaults.
    if (columns.isEmpty()) {
        sql = QStringLiteral("insert into %1 as \"_tw\" default values").arg(table);
    } else {
        const QString bodyParam = params.add(QString::fromUtf8(m_request.body));
        // json_populate_recordset wants an array, so a single object is wrapped into one. The null
        // of the table's row type supplies column names and types, and selecting the same list as
        // the insert names keeps the order of both in step.
        sql = QStringLiteral("insert into %1 as \"_tw\" (%2) select %2 from json_populate_recordset(null::%1, "
                             "case when json_typeof(%3::json) = 'array' then %3::json else json_build_array(%3::json) end) as _b")
                  .arg(table, quoted.join(QLatin1String(", ")), bodyParam);
    }
    if (prefs.merge || prefs.ignore) {
        QStringList target;
        for (const QString &column : conflict)
            target << quoteIdent(column);
        sql += QStringLiteral(" on conflict (%1)").arg(target.join(QLatin1String(", ")));
        // Without columns there is nothing to put after "set", so such an upsert can only skip the
        // conflict.
        if (prefs.ignore || columns.isEmpty()) {
            sql += QLatin1String(" do nothing");
        } else {
            // Overwrites all sent columns with the new values, for example "name" =
            // excluded."name". PostgreSQL refuses to update one row twice in a statement, so a
            // body that repeats a conflict key fails as a whole here, whereas "do nothing" keeps
            // the first.
            QStringList sets;
            for (const QString &column : quoted)
                sets << QStringLiteral("%1 = excluded.%1").arg(column);
            sql += QLatin1String(" do update set ") + sets.join(QLatin1String(", "));
        }
    }
    return write(relation, query, sql, params, true, 201);
}

// Accepts one object and sets the same values in all rows that match the filters. Only keys
// present in the body are written.
HttpResponse RestHandler::update(const Relation &relation, ParsedQuery &query)
{
    QJsonParseError parseError;
    const QJsonDocument body = QJsonDocument::fromJson(m_request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !body.isObject())
        return HttpResponse::apiError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    // An object without keys changes nothing, and "set" cannot be empty, so it is answered without
    // running a statement, in the form the client asked for.
    const QStringList keys = body.object().keys();
    if (keys.isEmpty())
        return preferences(m_request).representation ? HttpResponse::json(200, QByteArray("[]")) : HttpResponse::empty(204);
    SqlParams params;
    QueryPlanner planner(*m_snapshot, params);
    PlanError error;
    QStringList sets;
    for (const QString &key : keys) {
        if (!relation.column(key)) {
            return HttpResponse::apiError(400, QStringLiteral("PGRST204"),
                                          QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(key, relation.name));
        }
        // The record _b has all columns of the table, with null for those the body lacks. Building
        // the assignments from the keys alone is what keeps the other columns from being
        // overwritten with null.
        sets << QStringLiteral("%1 = _b.%1").arg(quoteIdent(key));
    }
    if (query.filters.isEmpty())
        return unfilteredWrite("UPDATE");
    const QString table = qualified(*m_snapshot, relation.name);
    const QString bodyParam = params.add(QString::fromUtf8(m_request.body));
    // The filters are planned against "_tw", the alias of the target. _b has columns of the same
    // names, so an unqualified column would be ambiguous.
    const auto where = planner.filters(relation, QStringLiteral("_tw"), query.filters, &error);
    if (!where)
        return planError(error);
    // json_populate_record gives exactly one row, so joining it to the target neither repeats nor
    // drops rows. The cast to the table's row type converts the values.
    QString sql = QStringLiteral("update %1 as \"_tw\" set %2 from (select * from json_populate_record(null::%1, %3::json)) as _b")
                      .arg(table, sets.join(QLatin1String(", ")), bodyParam);
    if (!where->isEmpty())
        sql += QLatin1String(" where ") + where->join(QLatin1String(" and "));
    return write(relation, query, sql, params, false, 204);
}

// The test for filters comes first, so a request to empty the table is refused before anything is
// planned. The filters use the alias "_tw", which write() relies on for its returning clause.
HttpResponse RestHandler::remove(const Relation &relation, ParsedQuery &query)
{
    if (query.filters.isEmpty())
        return unfilteredWrite("DELETE");
    SqlParams params;
    QueryPlanner planner(*m_snapshot, params);
    PlanError error;
    const auto where = planner.filters(relation, QStringLiteral("_tw"), query.filters, &error);
    if (!where)
        return planError(error);
    QString sql = QStringLiteral("delete from %1 as \"_tw\"").arg(qualified(*m_snapshot, relation.name));
    if (!where->isEmpty())
        sql += QLatin1String(" where ") + where->join(QLatin1String(" and "));
    return write(relation, query, sql, params, false, 204);
}

// Picks the overload that fits the argument names, builds the call and wraps it according to what
// the function returns. Parameters that are not arguments become filters on the result, parsed
// only once a function has been chosen, so an unmatched call is answered with 404 before its
// filters are looked at.
HttpResponse RestHandler::rpc(const QString &name)
{
    QList<const Function *> candidates = m_snapshot->functions(name);
    if (candidates.isEmpty() && m_context.reloadCatalogIfChanged()) {
        m_snapshot = m_context.catalog();
        candidates = m_snapshot->functions(name);
    }
    auto parsed = parseQuery(m_request, m_context.config().maxEmbedDepth);
    if (auto *failure = std::get_if<HttpResponse>(&parsed))
        return *failure;
    ParsedQuery query = std::get<ParsedQuery>(std::move(parsed));
    const QByteArray &method = m_request.method;
    const bool viaGet = method == "GET" || method == "HEAD";
    if (!viaGet && method != "POST") {
        return HttpResponse::apiError(405, QStringLiteral("PGRST117"),
                                      QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromUtf8(method)));
    }

    // The arguments: the body's keys, or the query parameters named like an argument.
    QJsonObject args;
    QList<QPair<QString, QString>> filterPairs;
    if (viaGet) {
        // The names are gathered over all overloads, because the choice between them depends on
        // which arguments are given. A parameter that is an argument of any overload is therefore
        // not a filter.
        QSet<QString> argNames;
        for (const Function *fn : candidates) {
            for (const Column &arg : fn->inArgs)
                argNames.insert(arg.name);
        }
        for (const auto &[key, value] : query.others) {
            if (argNames.contains(key))
                args.insert(key, value);
            else
                filterPairs.append({key, value});
        }
    } else {
        filterPairs = query.others;
        // An empty body is a call without arguments and not a JSON error.
        if (!m_request.body.trimmed().isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument body = QJsonDocument::fromJson(m_request.body, &parseError);
            if (parseError.error != QJsonParseError::NoError || !body.isObject())
                return HttpResponse::apiError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
            args = body.object();
        }
    }
    const QStringList given = args.keys();
    QList<const Function *> matching;
    // An overload fits if it knows each given name and each required argument is given. Required
    // arguments are taken to be the first requiredArgs entries of inArgs, in line with
    // PostgreSQL's rule that arguments with defaults come last. For f(a, b, c) with two required,
    // {a, b} fits, {a, c} lacks b, and {a, b, d} has an unknown name.
    for (const Function *fn : candidates) {
        QStringList names;
        for (const Column &arg : fn->inArgs)
            names << arg.name;
        bool fits = true;
        for (const QString &key : given)
            fits = fits && names.contains(key);
        for (int i = 0; i < fn->requiredArgs && fits; ++i)
            fits = given.contains(names[i]);
        if (fits)
            matching.append(fn);
    }
    if (matching.isEmpty()) {
        QStringList sorted = given;
        sorted.sort();
        const QString signature = sorted.isEmpty() ? QStringLiteral("%1.%2 without parameters").arg(m_snapshot->schema(), name)
                                                   : QStringLiteral("%1.%2(%3)").arg(m_snapshot->schema(), name, sorted.join(QLatin1String(", ")));
        return HttpResponse::apiError(404, QStringLiteral("PGRST202"),
                                      QStringLiteral("Could not find the function %1 in the schema cache").arg(signature),
                                      QStringLiteral("Searched for the function %1 with parameter names or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.").arg(signature));
    }
    // Names alone decide, never types, so f(a integer) and f(a text) cannot be told apart and the
    // call is refused instead of guessed.
    if (matching.size() > 1) {
        return HttpResponse::apiError(300, QStringLiteral("PGRST203"),
                                      QStringLiteral("Could not choose the best candidate function between several overloads of %1.%2").arg(m_snapshot->schema(), name));
    }
    const Function &fn = *matching.first();
    if (auto failure = takeFilters(query, filterPairs))
        return *failure;

    SqlParams params;
    QString from;
    QStringList callArgs;
    // The arguments enter as one JSON value that json_to_record splits into typed columns. For a
    // given argument a of type integer, the definition is "a" integer and the call contains "a" :=
    // _a."a". Naming the arguments lets those left out take their defaults. Without arguments
    // there is no source at all, and `from` stays empty.
    if (!given.isEmpty()) {
        QStringList definitions;
        for (const Column &arg : fn.inArgs) {
            if (!given.contains(arg.name))
                continue;
            definitions << quoteIdent(arg.name) + QLatin1Char(' ') + arg.type;
            callArgs << QStringLiteral("%1 := _a.%1").arg(quoteIdent(arg.name));
        }
        // A POST body goes in as sent, so big integers stay exact.
        const QByteArray argsJson = viaGet ? QJsonDocument(args).toJson(QJsonDocument::Compact) : m_request.body;
        from = QStringLiteral("json_to_record(%1::json) as _a(%2)")
                   .arg(params.add(QString::fromUtf8(argsJson)), definitions.join(QLatin1String(", ")));
    }
    const QString call = QStringLiteral("%1(%2)").arg(qualified(*m_snapshot, fn.name), callArgs.join(QLatin1String(", ")));
    // A call by GET or HEAD runs read-only whatever the function declares; one by POST does so
    // only if the function is marked that way.
    const bool readOnly = viaGet || fn.readOnly;
    const bool single = wantsSingleObject(m_request);

    QString sql;
    enum class Shape { Void, Scalar, Rows } shape;
    // Three shapes of answer: no value, one value, or rows in the common layout. The shape chosen
    // here also decides how the result columns are read below, since a scalar has its value in
    // column 0 and a status in column 1.
    if (fn.returnsVoid) {
        shape = Shape::Void;
        sql = QStringLiteral("select %1%2").arg(call, from.isEmpty() ? QString() : QLatin1String(" from ") + from);
    } else if (!fn.returnsRows && !fn.returnsSet) {
        shape = Shape::Scalar;
        // The status a function may set for its answer, read after it ran (the hosted data API's
        // "response.status" setting).
        sql = QStringLiteral("select to_json(%1)::text, current_setting('response.status', true)%2")
                  .arg(call, from.isEmpty() ? QString() : QLatin1String(" from ") + from);
    } else {
        shape = Shape::Rows;
        // The call refers to the columns of _a, which stands beside it in the same from clause;
        // lateral is what permits that.
        const QString source = from.isEmpty() ? QString() : from + QLatin1String(", lateral ");
        QString inner;
        if (!fn.returnsRows) {
            if (!query.filters.isEmpty() || !query.order.isEmpty()) {
                return HttpResponse::apiError(400, QStringLiteral("PGRST100"),
                                              QStringLiteral("A function returning scalars cannot be filtered or ordered"));
            }
            // The alias list gives the unnamed result column a fixed name, "_v", which the
            // aggregation can address. That makes the array hold bare values, such as [1,2], and
            // not objects.
            inner = QStringLiteral("select \"_f\".\"_v\" from %1%2 as \"_f\"(\"_v\")").arg(source, call);
            inner += limitOffset(query, params);
            sql = QStringLiteral("select %1 from (%2) as _r").arg(rowsColumns(single, QStringLiteral("_r.\"_v\"")), inner);
        } else {
            Relation result;
            // If the function returns rows of a known table, that table's catalogue entry is used
            // for planning, with all it knows about the table. Otherwise a relation is made up
            // from the declared result columns, so select, filters and order can still be checked
            // against them.
            if (const Relation *table = m_snapshot->relation(fn.returnTable); table && !fn.returnTable.isEmpty())
                result = *table;
            else
                result = Relation{fn.name, fn.returnColumns, {}};
            const auto plan = planRows(result, query, QStringLiteral("%1%2 as %3").arg(source, call, quoteIdent(kRoot)), params);
            if (const auto *failure = std::get_if<HttpResponse>(&plan))
                return *failure;
            // A function that does not return a set is answered with its one row, even if the
            // client did not ask for a single object.
            sql = QStringLiteral("select %1 from (%2) as _r").arg(rowsColumns(!fn.returnsSet || single), std::get<RowsPlan>(plan).select);
        }
    }
    // The count is enforced only where the client asked for one object and the statement has a
    // count in column 1; the other shapes hold something else there.
    const bool expectOne = single && shape == Shape::Rows;
    const auto tx = m_context.run(m_identity, readOnly, m_request, {sql.toUtf8(), params.values()},
                                  [expectOne](const PgResult &result) -> std::optional<HttpResponse> {
                                      if (!expectOne)
                                          return std::nullopt;
                                      const qint64 rows = result.value(0, 1).toLongLong();
                                      if (rows != 1)
                                          return singleObjectError(rows);
                                      return std::nullopt;
                                  });
    if (tx.refusal)
        return *tx.refusal;
    if (!tx.ok)
        return m_context.errorResponse(tx.error, m_identity);
    HttpResponse response;
    switch (shape) {
    case Shape::Void:
        return HttpResponse::empty(204);
    case Shape::Scalar: {
        bool valid = false;
        // Only a number from 200 to 599 is taken over: "201" answers 201, while "99", "abc" or an
        // unset value fall back to 200. 204 is handled on its own because it must not carry a
        // body.
        const int status = tx.result.isNull(0, 1) ? 0 : tx.result.value(0, 1).toInt(&valid);
        if (valid && status == 204)
            return HttpResponse::empty(204);
        response = HttpResponse::json(valid && status >= 200 && status <= 599 ? status : 200,
                                      tx.result.isNull(0, 0) ? QByteArray("null") : tx.result.value(0, 0));
        break;
    }
    case Shape::Rows:
        if (!fn.returnsSet || single) {
            // With no row, column 2 is SQL null, and the body becomes the JSON word null so that
            // it still parses.
            response = HttpResponse::json(200, tx.result.isNull(0, 2) ? QByteArray("null") : tx.result.value(0, 2));
            if (single)
                response.contentType = "application/vnd.pgrst.object+json; charset=utf-8";
        } else {
            response = HttpResponse::json(200, tx.result.value(0, 0));
            response.addHeader("Content-Range", contentRange(query.offset.value_or(0), tx.result.value(0, 1).toLongLong(), std::nullopt));
        }
        break;
    }
    if (m_request.method == "HEAD")
        response.body.clear();
    return response;
}

} // namespace

// The entry point. The catalogue is refreshed first, so the handler's snapshot is taken after it.
// The key and the identity are settled before headers and path are judged, so a caller who fails
// them gets that refusal even for a path that does not exist.
HttpResponse RestService::handle(const HttpRequest &request, GatewayContext &context)
{
    context.reloadCatalogIfStale();
    if (auto refusal = context.checkApiKey(request))
        return *refusal;
    auto identified = context.identify(request);
    if (auto *refusal = std::get_if<HttpResponse>(&identified))
        return *refusal;
    if (auto refusal = checkProfile(request, context.config().schema))
        return *refusal;
    if (auto refusal = checkAccept(request))
        return *refusal;

    // Drops the prefix and one slash at either end, so "/items/" and "items" name the same table.
    // What remains must be a single name or "rpc/" and a single name: "rpc/total" calls the
    // function total, "items" reaches the table, and "a/b" is answered with 404.
    QString rest = request.path.mid(prefix().size());
    if (rest.startsWith(QLatin1Char('/')))
        rest = rest.mid(1);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    RestHandler handler(request, context, std::get<RequestIdentity>(std::move(identified)));
    // The length test demands at least one character after "rpc/", so an empty function name never
    // reaches the lookup.
    if (rest.startsWith(QLatin1String("rpc/")) && rest.size() > 4 && !rest.mid(4).contains(QLatin1Char('/')))
        return handler.rpc(rest.mid(4));
    if (!rest.isEmpty() && !rest.contains(QLatin1Char('/')))
        return handler.table(rest);
    return HttpResponse::apiError(404, QStringLiteral("PGRST125"), QStringLiteral("Invalid path specified in request URL"));
}

} // namespace gateway
