#include "lead_repository.h"

#include "backend/backend_client.h"
#include "backend_errors.h"
#include "json_order.h"
#include "json_read.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

QJsonObject withFilters(QJsonObject params, const Filters &filters, const QStringList &myAreaIds)
{
    for (const auto &[key, value] : filters.toRpcParams(myAreaIds))
        params.insert(key, value);
    return params;
}

// Plain QStrings: GCC 12 miscompiles string-literal arrays held across a suspension point.
QString key(const char *text)
{
    return QString::fromLatin1(text);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The objects of a JSON array of objects, each as its own text, found by following only strings and
// brackets (the objects themselves are read later); none when the text is no such array.
std::optional<QList<QByteArrayView>> objectsOfArray(QByteArrayView text)
{
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && space(text[i]))
        ++i;
    if (i == n || text[i] != '[')
        return std::nullopt;
    QList<QByteArrayView> objects;
    qsizetype start = 0;
    int depth = 0;
    for (++i; i < n; ++i) {
        const char c = text[i];
        if (depth == 0) {
            if (space(c) || (c == ',' && !objects.isEmpty()))
                continue;
            if (c == ']') {
                for (++i; i < n && space(text[i]);)
                    ++i;
                return i == n ? std::optional(objects) : std::nullopt;
            }
            if (c != '{')
                return std::nullopt;
            start = i;
            depth = 1;
        } else if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            objects.append(text.sliced(start, i - start + 1));
        }
    }
    return std::nullopt;
}

// Where the next export page starts, read from a page's text before the page itself is: its row
// count, its last name and how many rows at its end have that name.
struct ExportPageEnd
{
    int rows = 0;
    QJsonValue lastName;
    int lastNameRun = 0;
};

std::optional<ExportPageEnd> exportPageEnd(const QByteArray &body)
{
    const std::optional<QList<QByteArrayView>> objects = objectsOfArray(body);
    if (!objects)
        return std::nullopt;
    ExportPageEnd end;
    end.rows = int(objects->size());
    for (auto object = objects->crbegin(); object != objects->crend(); ++object) {
        QJsonParseError error{};
        const QJsonDocument row = QJsonDocument::fromJson(object->toByteArray(), &error);
        if (error.error != QJsonParseError::NoError || !row.isObject())
            return std::nullopt;
        const QJsonValue name = row.object().value(key("name"));
        if (end.lastNameRun > 0 && name != end.lastName)
            break;
        end.lastName = name;
        ++end.lastNameRun;
    }
    return end;
}

// The first rows of an export page, at most limit of them, as the page's handler takes them.
QList<QJsonObject> pageRows(const QJsonArray &array, qsizetype limit)
{
    const qsizetype take = std::min(array.size(), limit);
    QList<QJsonObject> page;
    page.reserve(take);
    for (qsizetype i = 0; i < take; ++i)
        page.append(array.at(i).toObject());
    return page;
}

// Where the export's pages start: the name and id of each page's last row, in order.
struct ExportPageStart
{
    QString name;
    QString id;
};

QList<ExportPageStart> exportPageStarts(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw JsonTypeError("export_page_starts: expected a list of rows");
    QList<ExportPageStart> starts;
    const QJsonArray rows = answer.toArray();
    for (const QJsonValue &row : rows) {
        const QJsonValue id = row.toObject().value(key("id"));
        const QJsonValue name = row.toObject().value(key("name"));
        if (!id.isString() || !name.isString())
            throw JsonTypeError("export_page_starts: a start without its name and id");
        starts.append({name.toString(), id.toString()});
    }
    return starts;
}

} // namespace

LeadRepository::LeadRepository(BackendClient *client) : m_client(client) {}

BackendClient *LeadRepository::backendClient() const
{
    return m_client.data();
}

BackendClient &LeadRepository::client() const
{
    if (!m_client)
        throw std::logic_error("LeadRepository used after its backend client was destroyed");
    return *m_client;
}

QJsonObject LeadRepository::boxParams(const Bbox &bbox)
{
    QJsonObject params;
    params.insert(key("p_min_lat"), bbox.minLat);
    params.insert(key("p_min_lng"), bbox.minLng);
    params.insert(key("p_max_lat"), bbox.maxLat);
    params.insert(key("p_max_lng"), bbox.maxLng);
    return params;
}

QCoro::Task<QJsonArray> LeadRepository::rowsOf(QString procedure, QJsonObject params) const
{
    const QJsonValue answer = co_await client().rpc(procedure, params);
    if (!answer.isArray())
        throw JsonTypeError(key("%1: expected a list of rows").arg(procedure).toStdString());
    co_return answer.toArray();
}

QCoro::Task<QList<Business>> LeadRepository::businessesOf(QString procedure, QJsonObject params) const
{
    const QByteArray text = co_await client().rpcText(procedure, params);
    const QJsonValue answer = co_await client().decodeJson(text, 200);
    if (!answer.isArray())
        throw JsonTypeError(key("%1: expected a list of rows").arg(procedure).toStdString());
    const QJsonArray rows = answer.toArray();
    const QList<QStringList> socialOrder = JsonOrder::nestedKeys(text, key("social"));
    QList<Business> businesses;
    businesses.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        businesses.append(Business::fromRow(rows.at(i).toObject(), socialOrder.value(i)));
    co_return businesses;
}

QCoro::Task<QList<MapPin>> LeadRepository::pins(Bbox bbox, Filters filters, QStringList myAreaIds) const
{
    QJsonObject params = boxParams(bbox);
    params.insert(key("p_limit"), kMapLimit);
    co_return co_await recordsOf<MapPin>(key("business_pins"), withFilters(params, filters, myAreaIds));
}

QCoro::Task<QList<MapCluster>> LeadRepository::clusters(Bbox bbox, Filters filters, QStringList myAreaIds) const
{
    QJsonObject params = boxParams(bbox);
    params.insert(key("p_zoom"), int(std::floor(bbox.zoom)));
    co_return co_await recordsOf<MapCluster>(key("business_clusters"), withFilters(params, filters, myAreaIds));
}

QCoro::Task<QList<Business>> LeadRepository::inBbox(Bbox bbox, Filters filters, QStringList myAreaIds) const
{
    QJsonObject params = boxParams(bbox);
    params.insert(key("p_limit"), kMapLimit);
    co_return co_await businessesOf(key("businesses_in_bbox"), withFilters(params, filters, myAreaIds));
}

QCoro::Task<QHash<QString, qint64>> LeadRepository::statusCounts(Filters filters, QStringList myAreaIds) const
{
    const QJsonValue answer = co_await client().rpc(key("status_counts"), withFilters({}, filters, myAreaIds));
    if (!answer.isObject())
        throw JsonTypeError("status_counts: expected an object");
    QHash<QString, qint64> counts;
    const QJsonObject object = answer.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble())
            throw JsonTypeError(QStringLiteral("status_counts: \"%1\" is not a number").arg(it.key()).toStdString());
        counts.insert(it.key(), qint64(it.value().toDouble()));
    }
    co_return counts;
}

QCoro::Task<std::optional<Business>> LeadRepository::businessById(QString id) const
{
    QJsonObject params;
    params.insert(key("p_id"), id);
    const QList<Business> found = co_await businessesOf(key("business_by_id"), params);
    // The answer is built as the declared type first: this compiler destroys the temporary of a
    // converting co_return twice.
    std::optional<Business> business;
    if (!found.isEmpty())
        business = found.first();
    co_return business;
}

QCoro::Task<QList<QJsonObject>> LeadRepository::searchBusinesses(QString query) const
{
    QJsonObject params;
    params.insert(key("p_query"), query);
    params.insert(key("p_limit"), kSearchLimit);
    const QJsonArray rows = co_await rowsOf(key("search_businesses"),
                                            params);
    QList<QJsonObject> result;
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw JsonTypeError("search_businesses: a row is not an object");
        result.append(row.toObject());
    }
    co_return result;
}

QCoro::Task<QList<QJsonObject>> LeadRepository::exportRows(Filters filters, QStringList myAreaIds,
                                                           std::function<void(int)> onProgress) const
{
    QList<QJsonObject> rows;
    const ExportPage collect = [&rows, &onProgress](const QList<QJsonObject> &page, int rowsSoFar) {
        rows.append(page);
        if (onProgress)
            onProgress(rowsSoFar);
    };
    QCoro::Task<int> reading = exportPages(std::move(filters), std::move(myAreaIds), collect);
    co_await std::move(reading);
    co_return rows;
}

QCoro::Task<int> LeadRepository::exportPages(Filters filters, QStringList myAreaIds, ExportPage onPage) const
{
    // Where every page starts is asked first, and then several pages are read at once: most of a
    // page's time is its rows on their way here, not the backend's query. A backend without the
    // starts (an unknown procedure there) is read a page after another.
    QJsonObject startParams = withFilters({}, filters, myAreaIds);
    startParams.insert(key("p_page"), kExportPage);
    startParams.insert(key("p_max"), kExportMax);
    QList<ExportPageStart> starts;
    bool haveStarts = true;
    try {
        QCoro::Task<QJsonValue> asking = client().rpc(key("export_page_starts"), startParams);
        starts = exportPageStarts(co_await std::move(asking));
    } catch (const DatabaseError &error) {
        if (error.code() != u"PGRST202")
            throw;
        haveStarts = false;
    }
    if (!haveStarts) {
        QCoro::Task<int> reading = exportPagesInTurn(std::move(filters), std::move(myAreaIds), std::move(onPage));
        co_return co_await std::move(reading);
    }

    // Page i runs from start i - 1 (exclusive; the first page from the beginning) to start i
    // (inclusive; the last page has none and stops at a page's rows).
    const qsizetype pages = starts.size() + 1;
    const auto ask = [&](qsizetype i) {
        QJsonObject params = withFilters({}, filters, myAreaIds);
        if (i > 0) {
            params.insert(key("p_after_name"), starts[i - 1].name);
            params.insert(key("p_after_id"), starts[i - 1].id);
        }
        if (i < starts.size()) {
            params.insert(key("p_upto_name"), starts[i].name);
            params.insert(key("p_upto_id"), starts[i].id);
        } else {
            params.insert(key("p_limit"), kExportPage);
        }
        return client().rpcText(key("export_businesses"), params, RpcOptions{});
    };
    std::deque<QCoro::Task<QByteArray>> asked;
    qsizetype nextPage = 0;
    const auto askAhead = [&] {
        while (nextPage < pages && qsizetype(asked.size()) < kExportPagesAtOnce)
            asked.push_back(ask(nextPage++));
    };
    int read = 0;
    askAhead();
    while (!asked.empty() && read < kExportMax) {
        QCoro::Task<QByteArray> arriving = std::move(asked.front());
        asked.pop_front();
        const QByteArray body = co_await std::move(arriving);
        askAhead();
        QCoro::Task<QJsonValue> decoding = client().decodeJson(body, 200);
        const QJsonValue answer = co_await std::move(decoding);
        if (!answer.isArray())
            throw JsonTypeError("export_businesses: expected a list of rows");
        // Businesses that came between the calls can make a page longer; the export still ends
        // at its limit.
        const QList<QJsonObject> page = pageRows(answer.toArray(), kExportMax - read);
        read += int(page.size());
        if (onPage)
            onPage(page, read);
    }
    co_return read;
}

QCoro::Task<int> LeadRepository::exportPagesInTurn(Filters filters, QStringList myAreaIds, ExportPage onPage) const
{
    // Each page starts after the last row held, named by its name and the number of rows of that
    // name held (names repeat): the backend then reads only the page, not the whole result
    // again as an offset would make it. A backend whose procedure takes only the filters (it
    // refuses the paging keys as an unknown signature) is paged by offset instead, as the data
    // API pages any procedure's rows.
    bool byOffset = false;
    const auto ask = [&](int read, const QJsonValue &lastName, int sameName) {
        QJsonObject params = withFilters({}, filters, myAreaIds);
        RpcOptions paging;
        paging.limit = kExportPage;
        if (byOffset) {
            paging.offset = read;
        } else {
            params.insert(key("p_limit"), kExportPage);
            if (read > 0) {
                params.insert(key("p_after_name"), lastName);
                params.insert(key("p_after_count"), sameName);
            }
        }
        return client().rpcText(key("export_businesses"), params, paging);
    };
    int read = 0;
    QJsonValue lastName;
    int sameName = 0;
    QCoro::Task<QByteArray> asking = ask(0, {}, 0);
    for (bool more = true; more;) {
        QByteArray body;
        bool keysRefused = false;
        try {
            body = co_await std::move(asking);
        } catch (const DatabaseError &error) {
            if (byOffset || read > 0 || error.code() != u"PGRST202")
                throw;
            keysRefused = true;
        }
        if (keysRefused) {
            byOffset = true;
            asking = ask(0, {}, 0);
            continue;
        }
        // The next page is asked for as soon as its key is known, so the backend reads it while
        // this one is being read here.
        const std::optional<ExportPageEnd> end = exportPageEnd(body);
        if (!end)
            throw JsonTypeError("export_businesses: expected a list of rows");
        if (end->rows > 0) {
            // A page of one name continues the run of the page before it.
            sameName = end->lastNameRun == end->rows && read > 0 && end->lastName == lastName ? sameName + end->rows
                                                                                                : end->lastNameRun;
            lastName = end->lastName;
        }
        more = end->rows == kExportPage && read + end->rows < kExportMax;
        if (more)
            asking = ask(read + end->rows, lastName, sameName);
        const QJsonValue answer = co_await client().decodeJson(body, 200);
        const QJsonArray array = answer.toArray();
        const QList<QJsonObject> page = pageRows(array, array.size());
        read += int(page.size());
        if (onPage)
            onPage(page, read);
    }
    co_return read;
}

QCoro::Task<void> LeadRepository::saveStatus(QString teamId, QString businessId, OrderedRow columns) const
{
    QJsonObject row;
    row.insert(key("business_id"), businessId);
    row.insert(key("team_id"), teamId);
    for (const auto &[key, value] : columns)
        row.insert(key, value);
    UpsertOptions options;
    options.onConflict = key("business_id,team_id");
    co_await client().from(key("business_status")).upsert(row, options).execute();
}

QCoro::Task<QJsonObject> LeadRepository::saveStatusEdit(QString teamId, QString businessId, StatusEdit edit) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    params.insert(key("p_team_id"), teamId);
    params.insert(key("p_changes"), OrderedRows::toObject(edit.changes));
    params.insert(key("p_base"), OrderedRows::toObject(edit.base));
    params.insert(key("p_notes_line"), textOrNull(edit.notesLine));
    const QJsonValue answer = co_await client().rpc(key("save_business_status"), params);
    if (!answer.isObject())
        throw JsonTypeError("save_business_status: expected the stored row");
    co_return answer.toObject();
}

QCoro::Task<bool> LeadRepository::undoChange(QString businessId, QString teamId, OrderedRow expected,
                                             OrderedRow before) const
{
    QJsonObject params;
    params.insert(key("p_id"), businessId);
    params.insert(key("p_team"), teamId);
    params.insert(key("p_expected"), OrderedRows::toObject(expected));
    params.insert(key("p_before"), OrderedRows::toObject(before));
    const QJsonValue answer = co_await client().rpc(key("undo_business_change"), params);
    co_return answer.isBool() && answer.toBool();
}

QCoro::Task<QString> LeadRepository::logCall(QString teamId, QString businessId) const
{
    QJsonObject values;
    values.insert(key("business_id"), businessId);
    values.insert(key("team_id"), teamId);
    values.insert(key("outcome"), key("dialed"));
    const QJsonObject row = co_await client().from(key("call_log")).insert(values).select(key("id")).single();
    co_return JsonRead::requiredText(row, key("id"));
}

QCoro::Task<void> LeadRepository::setCallOutcome(QString callLogId, QString outcomeKey, std::optional<QString> note) const
{
    QJsonObject values;
    values.insert(key("outcome"), outcomeKey);
    values.insert(key("note"), textOrNull(note));
    co_await client().from(key("call_log")).update(values).eq(key("id"), callLogId).execute();
}

QCoro::Task<void> LeadRepository::setBusinessTag(QString teamId, QString businessId, QString tagId, bool on) const
{
    if (on) {
        QJsonObject values;
        values.insert(key("team_id"), teamId);
        values.insert(key("business_id"), businessId);
        values.insert(key("tag_id"), tagId);
        co_await client().from(key("business_tags")).upsert(values).execute();
    } else {
        co_await client()
            .from(key("business_tags"))
            .remove()
            .eq(key("business_id"), businessId)
            .eq(key("tag_id"), tagId)
            .execute();
    }
}

QCoro::Task<TeamTag> LeadRepository::createTag(QString teamId, QString name, QString color) const
{
    QJsonObject values;
    values.insert(key("team_id"), teamId);
    values.insert(key("name"), name.trimmed());
    values.insert(key("color"), color);
    const QJsonObject row = co_await client().from(key("team_tags")).insert(values).select().single();
    co_return TeamTag::fromRow(row);
}

QCoro::Task<void> LeadRepository::deleteTag(QString tagId) const
{
    co_await client().from(key("team_tags")).remove().eq(key("id"), tagId).execute();
}

QCoro::Task<void> LeadRepository::setFavorite(QString businessId, bool on) const
{
    const std::optional<AuthUser> user = client().auth().currentUser();
    if (on) {
        QJsonObject values;
        values.insert(key("business_id"), businessId);
        values.insert(key("user_id"), user ? QJsonValue(user->id()) : QJsonValue(QJsonValue::Null));
        co_await client().from(key("business_favorites")).upsert(values).execute();
        co_return;
    }
    if (!user)
        throw std::runtime_error("Not signed in");
    co_await client()
        .from(key("business_favorites"))
        .remove()
        .eq(key("business_id"), businessId)
        .eq(key("user_id"), user->id())
        .execute();
}

QCoro::Task<void> LeadRepository::reportBusiness(QString teamId, QString businessId, QString kindKey,
                                                 std::optional<QString> note) const
{
    QJsonObject values;
    values.insert(key("team_id"), teamId);
    values.insert(key("business_id"), businessId);
    values.insert(key("kind"), kindKey);
    values.insert(key("note"), textOrNull(note));
    co_await client().from(key("business_reports")).insert(values).execute();
}

QCoro::Task<void> LeadRepository::markDoNotCall(QString businessId, std::optional<QString> reason) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    params.insert(key("p_reason"), textOrNull(reason));
    co_await client().rpc(key("mark_do_not_call"),
                          params);
}

QCoro::Task<void> LeadRepository::eraseBusiness(QString businessId, QString reason) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    params.insert(key("p_reason"), reason);
    co_await client().rpc(key("erase_business"),
                          params);
}

QCoro::Task<QList<HistoryEntry>> LeadRepository::history(QString businessId) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    co_return co_await recordsOf<HistoryEntry>(key("business_history"), params);
}

QCoro::Task<int> LeadRepository::registerGoogleLookup(QString businessId) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    const QJsonValue answer = co_await client().rpc(key("register_google_lookup"),
                                                    params);
    if (!answer.isDouble())
        throw JsonTypeError("register_google_lookup: expected a number");
    co_return int(answer.toDouble());
}

QCoro::Task<void> LeadRepository::saveGooglePlaceId(QString businessId, QString placeId) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    params.insert(key("p_place_id"), placeId);
    co_await client().rpc(key("set_google_place_id"),
                          params);
}
