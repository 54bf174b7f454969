// LeadRepository: the team, the reference data with its local caches, the change-feed channels
// and notifications, and the operations of the team, administration and proposal screens.
#include "lead_repository.h"

#include "app_cache.h"
#include "backend/backend_client.h"
#include "backend/realtime_client.h"
#include "clock.h"
#include "i18n.h"
#include "json_read.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Plain QStrings: GCC 12 miscompiles string-literal arrays held across a suspension point.
QString key(const char *text)
{
    return QString::fromLatin1(text);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString dayText(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

// An id delivered as a number is kept as its decimal text.
QString idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return JsonRead::numberText(value.toDouble());
    if (value.isBool())
        return value.toBool() ? key("true") : key("false");
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

QStringList idList(const QJsonArray &values)
{
    QStringList ids;
    for (const QJsonValue &value : values)
        ids.append(idText(value));
    return ids;
}

QList<QJsonObject> objectRows(const QJsonValue &answer, const QString &what)
{
    if (!answer.isArray())
        throw JsonTypeError(QStringLiteral("%1: expected a list of rows").arg(what).toStdString());
    QList<QJsonObject> rows;
    const QJsonArray elements = answer.toArray();
    for (const QJsonValue &row : elements) {
        if (!row.isObject())
            throw JsonTypeError(QStringLiteral("%1: a row is not an object").arg(what).toStdString());
        rows.append(row.toObject());
    }
    return rows;
}

QJsonObject objectAnswer(const QJsonValue &answer, const QString &what)
{
    if (!answer.isObject())
        throw JsonTypeError(QStringLiteral("%1: expected an object").arg(what).toStdString());
    return answer.toObject();
}

QString textAnswer(const QJsonValue &answer, const QString &what)
{
    if (!answer.isString())
        throw JsonTypeError(QStringLiteral("%1: expected a text").arg(what).toStdString());
    return answer.toString();
}

// A cached list of rows read by `read`; none when the entry is absent or anything in it is off.
template<typename T, typename Read>
std::optional<QList<T>> cachedRows(const QString &entry, Read read)
{
    const std::optional<QJsonValue> cached = AppCache::readJson(entry);
    if (!cached || !cached->isArray())
        return std::nullopt;
    QList<T> rows;
    try {
        const QJsonArray elements = cached->toArray();
        for (const QJsonValue &row : elements) {
            if (!row.isObject())
                return std::nullopt;
            rows.append(read(row.toObject()));
        }
    } catch (...) {
        return std::nullopt;
    }
    return rows;
}

StateError signedOut()
{
    return StateError(I18n::tr(QStringLiteral("Δεν υπάρχει συνδεδεμένος χρήστης")).toStdString());
}

QString interestsEntry(const QString &userId)
{
    return key("interests.") + userId;
}

} // namespace

std::optional<QString> LeadRepository::currentUserId() const
{
    const std::optional<AuthUser> user = client().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->id();
}

QCoro::Task<TeamContext> LeadRepository::team() const
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        throw signedOut();
    const QJsonObject own = co_await client()
                                .from(key("team_members"))
                                .select()
                                .eq(key("user_id"), *userId)
                                .order(key("created_at"))
                                .limit(1)
                                .single();
    TeamContext context;
    context.me = TeamMember::fromRow(own);
    const QJsonArray rows = co_await client()
                                .from(key("team_members"))
                                .select()
                                .eq(key("team_id"), context.me.teamId)
                                .order(key("display_name"), OrderOptions{.ascending = true})
                                .rows();
    context.members = RowRead::each<TeamMember>(rows);
    co_return context;
}

QCoro::Task<QList<Area>> LeadRepository::areas() const
{
    const QJsonArray rows = co_await client().from(key("areas")).select().order(key("name"), OrderOptions{.ascending = true}).rows();
    AppCache::writeJson(key("areas"), rows);
    QList<Area> areas = RowRead::each<Area>(rows);
    Filters::useAreaTree(areas);
    co_return areas;
}

std::optional<QList<Area>> LeadRepository::cachedAreas() const
{
    std::optional<QList<Area>> areas = cachedRows<Area>(key("areas"), &Area::fromRow);
    if (areas)
        Filters::useAreaTree(*areas);
    return areas;
}

QCoro::Task<QList<BusinessCategory>> LeadRepository::categories() const
{
    const QJsonArray rows = co_await client()
                                .from(key("categories"))
                                .select()
                                .order(key("section"), OrderOptions{.ascending = true})
                                .order(key("name"), OrderOptions{.ascending = true})
                                .rows();
    AppCache::writeJson(key("categories"), rows);
    co_return RowRead::each<BusinessCategory>(rows);
}

std::optional<QList<BusinessCategory>> LeadRepository::cachedCategories() const
{
    return cachedRows<BusinessCategory>(key("categories"), &BusinessCategory::fromRow);
}

QCoro::Task<QHash<QString, QStringList>> LeadRepository::assignments() const
{
    const QJsonArray rows = co_await client().from(key("area_assignments")).select(key("area_id,member_id")).rows();
    QHash<QString, QStringList> byMember;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        byMember[JsonRead::requiredText(row, key("member_id"))].append(JsonRead::requiredText(row, key("area_id")));
    }
    co_return byMember;
}

QCoro::Task<void> LeadRepository::setAssignments(QString memberId, QStringList wanted, QStringList current) const
{
    QStringList removed;
    for (const QString &area : current) {
        if (!wanted.contains(area) && !removed.contains(area))
            removed.append(area);
    }
    QJsonArray added;
    QStringList addedIds;
    for (const QString &area : wanted) {
        if (current.contains(area) || addedIds.contains(area))
            continue;
        addedIds.append(area);
        QJsonObject row;
        row.insert(key("member_id"), memberId);
        row.insert(key("area_id"), area);
        added.append(row);
    }
    if (!removed.isEmpty()) {
        co_await client()
            .from(key("area_assignments"))
            .remove()
            .eq(key("member_id"), memberId)
            .in(key("area_id"), removed)
            .execute();
    }
    if (!added.isEmpty())
        co_await client().from(key("area_assignments")).insert(added).execute();
}

QCoro::Task<QStringList> LeadRepository::teamInterests() const
{
    const QJsonValue answer = co_await client().rpc(key("current_team_interests"));
    if (!answer.isNull() && !answer.isArray())
        throw JsonTypeError("current_team_interests: expected a list");
    QStringList ids;
    for (const QString &id : idList(answer.toArray())) {
        if (!ids.contains(id))
            ids.append(id);
    }
    if (const std::optional<QString> userId = currentUserId())
        AppCache::writeJson(interestsEntry(*userId), QJsonArray::fromStringList(ids));
    co_return ids;
}

std::optional<QStringList> LeadRepository::cachedInterests() const
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        return std::nullopt;
    const std::optional<QJsonValue> cached = AppCache::readJson(interestsEntry(*userId));
    if (!cached || !cached->isArray())
        return std::nullopt;
    QStringList ids;
    for (const QString &id : idList(cached->toArray())) {
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QCoro::Task<void> LeadRepository::setTeamInterests(QStringList categoryIds) const
{
    QJsonObject params;
    params.insert(key("p_category_ids"), QJsonArray::fromStringList(categoryIds));
    co_await client().rpc(key("set_team_interests"), params);
}

QCoro::Task<bool> LeadRepository::isAppAdmin() const
{
    const QJsonValue answer = co_await client().rpc(key("is_app_admin"));
    co_return answer.isBool() && answer.toBool();
}

QCoro::Task<bool> LeadRepository::ping() const
{
    const QJsonValue answer = co_await client().rpc(key("database_ping"));
    co_return answer.isBool() && answer.toBool();
}

QCoro::Task<QList<CallScript>> LeadRepository::scripts() const
{
    const QJsonArray rows = co_await client().from(key("call_scripts")).select().rows();
    co_return RowRead::each<CallScript>(rows);
}

QCoro::Task<QList<TeamTag>> LeadRepository::tags() const
{
    const QJsonArray rows = co_await client().from(key("team_tags")).select().order(key("name"), OrderOptions{.ascending = true}).rows();
    co_return RowRead::each<TeamTag>(rows);
}

QCoro::Task<QSet<QString>> LeadRepository::favoriteIds() const
{
    const QJsonArray rows = co_await client().from(key("business_favorites")).select(key("business_id")).rows();
    QSet<QString> ids;
    for (const QJsonValue &row : rows)
        ids.insert(JsonRead::requiredText(row.toObject(), key("business_id")));
    co_return ids;
}

QCoro::Task<QList<Business>> LeadRepository::favorites() const
{
    co_return co_await businessesOf(key("my_favorite_businesses"), {});
}

RealtimeChannel *LeadRepository::watchTeamStatus(const QString &teamId,
                                                 std::function<void(const QJsonObject &)> onRow) const
{
    RealtimeChannel *channel = client().realtime().channel(key("business_status:") + teamId);
    channel->onPostgresChanges(PostgresChangeEvent::All, key("public"), key("business_status"), key("team_id=eq.") + teamId,
                               [onRow = std::move(onRow)](const PostgresChangePayload &change) {
                                   if (!change.newRecord.isEmpty())
                                       onRow(change.newRecord);
                               });
    channel->subscribe();
    return channel;
}

RealtimeChannel *LeadRepository::watchNotifications(const QString &userId, std::function<void()> onChange) const
{
    RealtimeChannel *channel = client().realtime().channel(key("notifications:") + userId);
    channel->onPostgresChanges(PostgresChangeEvent::All, key("public"), key("notifications"), key("user_id=eq.") + userId,
                               [onChange = std::move(onChange)](const PostgresChangePayload &) { onChange(); });
    channel->subscribe();
    return channel;
}

QCoro::Task<LeaveStatus> LeadRepository::unwatch(RealtimeChannel *channel) const
{
    // Handed on, not awaited here: the removal keeps nothing of the repository.
    return client().realtime().removeChannel(channel);
}

QCoro::Task<QList<AppNotification>> LeadRepository::notifications() const
{
    QJsonObject params;
    params.insert(key("p_limit"), kNotificationsLimit);
    co_return co_await recordsOf<AppNotification>(key("my_notifications"), params);
}

QCoro::Task<void> LeadRepository::markNotificationsRead(QStringList ids) const
{
    if (ids.isEmpty())
        co_return;
    QJsonObject values;
    values.insert(key("read_at"), Clock::instance().now().toUTC().toString(Qt::ISODateWithMs));
    co_await client().from(key("notifications")).update(values).in(key("id"), ids).execute();
}

QCoro::Task<QJsonObject> LeadRepository::myDay() const
{
    co_return objectAnswer(co_await client().rpc(key("my_day")), key("my_day"));
}

QCoro::Task<QList<AgendaItem>> LeadRepository::todayAgenda() const
{
    co_return co_await recordsOf<AgendaItem>(key("today_agenda"), {});
}

QCoro::Task<void> LeadRepository::setDailyCallGoal(int goal) const
{
    QJsonObject params;
    params.insert(key("p_goal"), goal);
    co_await client().rpc(key("set_daily_call_goal"), params);
}

QCoro::Task<QList<QJsonObject>> LeadRepository::routeAppointments(QDate day) const
{
    QJsonObject params;
    params.insert(key("p_day"), dayText(day));
    co_return objectRows(co_await client().rpc(key("appointments_for_route"), params), key("appointments_for_route"));
}

QCoro::Task<void> LeadRepository::saveRoute(QDate day, QString teamId, QStringList businessIds) const
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        throw signedOut();
    QJsonObject row;
    row.insert(key("user_id"), *userId);
    row.insert(key("team_id"), teamId);
    row.insert(key("route_day"), dayText(day));
    row.insert(key("business_ids"), QJsonArray::fromStringList(businessIds));
    co_await client().from(key("personal_routes")).upsert(row).execute();
}

QCoro::Task<std::optional<QStringList>> LeadRepository::savedRoute(QDate day, QString teamId) const
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        throw signedOut();
    const std::optional<QJsonObject> row = co_await client()
                                               .from(key("personal_routes"))
                                               .select(key("business_ids"))
                                               .eq(key("user_id"), *userId)
                                               .eq(key("team_id"), teamId)
                                               .eq(key("route_day"), dayText(day))
                                               .maybeSingle();
    if (!row || !row->value(key("business_ids")).isArray())
        co_return std::nullopt;
    co_return idList(row->value(key("business_ids")).toArray());
}

QCoro::Task<QString> LeadRepository::createInvite() const
{
    co_return textAnswer(co_await client().rpc(key("create_team_invite")), key("create_team_invite"));
}

QCoro::Task<void> LeadRepository::acceptInvite(QString code) const
{
    QJsonObject params;
    params.insert(key("p_code"), code);
    co_await client().rpc(key("accept_team_invite"), params);
}

QCoro::Task<void> LeadRepository::removeMember(QString memberId) const
{
    QJsonObject params;
    params.insert(key("p_member_id"), memberId);
    co_await client().rpc(key("remove_team_member"), params);
}

QCoro::Task<QList<QJsonObject>> LeadRepository::areaCoverage() const
{
    co_return objectRows(co_await client().rpc(key("team_area_coverage")), key("team_area_coverage"));
}

QCoro::Task<QList<QJsonObject>> LeadRepository::memberStats() const
{
    co_return objectRows(co_await client().rpc(key("team_member_stats")), key("team_member_stats"));
}

QCoro::Task<QList<QJsonObject>> LeadRepository::businessAssignments() const
{
    QList<QJsonObject> all;
    for (;;) {
        QJsonObject params;
        params.insert(key("p_mine_only"), false);
        RpcOptions paging;
        paging.offset = int(all.size());
        paging.limit = kAssignmentsPage;
        const QList<QJsonObject> page = objectRows(co_await client().rpc(key("business_assignments_view"), params, paging),
                                                   key("business_assignments_view"));
        all.append(page);
        if (page.size() < kAssignmentsPage)
            break;
    }
    co_return all;
}

QCoro::Task<QList<QJsonObject>> LeadRepository::teamQualityReports(QString teamId) const
{
    const QJsonArray rows = co_await client()
                                .from(key("business_reports"))
                                .select(key("id,kind,note,created_at,business_id,businesses(name,phone,area_id)"))
                                .eq(key("team_id"), teamId)
                                .isNull(key("resolved_at"))
                                .order(key("created_at"))
                                .limit(500)
                                .rows();
    co_return objectRows(rows, key("business_reports"));
}

QCoro::Task<QJsonObject> LeadRepository::businessQuality(QString businessId) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    co_return objectAnswer(co_await client().rpc(key("business_quality_details"), params), key("business_quality_details"));
}

QCoro::Task<std::optional<QString>> LeadRepository::businessAssignee(QString businessId, QString teamId) const
{
    const std::optional<QJsonObject> row = co_await client()
                                               .from(key("business_assignments"))
                                               .select(key("user_id"))
                                               .eq(key("team_id"), teamId)
                                               .eq(key("business_id"), businessId)
                                               .maybeSingle();
    if (!row || !row->value(key("user_id")).isString())
        co_return std::nullopt;
    co_return row->value(key("user_id")).toString();
}

QCoro::Task<void> LeadRepository::setBusinessAssignee(QString businessId, std::optional<QString> userId) const
{
    QJsonObject params;
    params.insert(key("p_business_id"), businessId);
    params.insert(key("p_user_id"), textOrNull(userId));
    co_await client().rpc(key("set_business_assignee"), params);
}

QCoro::Task<void> LeadRepository::resolveReport(QString reportId) const
{
    QJsonObject params;
    params.insert(key("p_report_id"), reportId);
    co_await client().rpc(key("resolve_business_report"), params);
}

QCoro::Task<QList<QJsonObject>> LeadRepository::businessSubmissions(bool pendingOnly) const
{
    QueryBuilder query = client().from(key("business_submissions")).select(key("*,categories(name),areas(name)"));
    if (pendingOnly) {
        query.eq(key("status"), key("pending")).order(key("created_at")).limit(500);
    } else {
        const std::optional<QString> userId = currentUserId();
        if (!userId)
            throw signedOut();
        query.eq(key("submitted_by"), *userId).order(key("created_at")).limit(100);
    }
    co_return objectRows(co_await query.rows(), key("business_submissions"));
}

QCoro::Task<QString> LeadRepository::submitBusiness(QJsonObject params) const
{
    co_return textAnswer(co_await client().rpc(key("submit_business"), params), key("submit_business"));
}

QCoro::Task<QList<QJsonObject>> LeadRepository::submissionMatches(QString submissionId) const
{
    QJsonObject params;
    params.insert(key("p_id"), submissionId);
    co_return objectRows(co_await client().rpc(key("submission_matches"), params), key("submission_matches"));
}

QCoro::Task<void> LeadRepository::reviewSubmission(QString submissionId, QString action, std::optional<QString> existing,
                                                   std::optional<QString> note) const
{
    QJsonObject params;
    params.insert(key("p_id"), submissionId);
    params.insert(key("p_action"), action);
    params.insert(key("p_note"), textOrNull(note));
    params.insert(key("p_existing"), textOrNull(existing));
    co_await client().rpc(key("review_business_submission"), params);
}

QCoro::Task<QList<QJsonObject>> LeadRepository::openReports() const
{
    const QJsonArray rows = co_await client()
                                .from(key("business_reports"))
                                .select(key("id,kind,note,created_at,business_id,businesses(name,phone,area_id)"))
                                .isNull(key("resolved_at"))
                                .order(key("created_at"))
                                .limit(500)
                                .rows();
    co_return objectRows(rows, key("business_reports"));
}

QCoro::Task<QList<QJsonObject>> LeadRepository::doNotCallList() const
{
    const QJsonArray rows = co_await client().from(key("do_not_call")).select().order(key("created_at")).limit(1000).rows();
    co_return objectRows(rows, key("do_not_call"));
}

QCoro::Task<void> LeadRepository::unmarkDoNotCall(QString id) const
{
    QJsonObject params;
    params.insert(key("p_id"), id);
    co_await client().rpc(key("unmark_do_not_call"), params);
}

QCoro::Task<QList<QJsonObject>> LeadRepository::possibleDuplicates() const
{
    co_return objectRows(co_await client().rpc(key("possible_catalogue_duplicates")), key("possible_catalogue_duplicates"));
}

QCoro::Task<void> LeadRepository::reviewDuplicatePair(QString firstId, QString secondId, QString action,
                                                      std::optional<QString> primaryId) const
{
    QJsonObject params;
    params.insert(key("p_a"), firstId);
    params.insert(key("p_b"), secondId);
    params.insert(key("p_action"), action);
    params.insert(key("p_primary"), textOrNull(primaryId));
    co_await client().rpc(key("review_catalogue_pair"), params);
}

QCoro::Task<QList<AlertSubscription>> LeadRepository::subscriptions() const
{
    const QJsonArray rows = co_await client()
                                .from(key("alert_subscriptions"))
                                .select()
                                .order(key("created_at"), OrderOptions{.ascending = true})
                                .rows();
    co_return RowRead::each<AlertSubscription>(rows);
}

QCoro::Task<void> LeadRepository::saveSubscription(QString teamId, QStringList areaIds, QStringList categoryIds, bool active,
                                                   std::optional<QString> id) const
{
    QJsonObject values;
    values.insert(key("team_id"), teamId);
    values.insert(key("area_ids"), QJsonArray::fromStringList(areaIds));
    values.insert(key("category_ids"), QJsonArray::fromStringList(categoryIds));
    values.insert(key("active"), active);
    if (id)
        co_await client().from(key("alert_subscriptions")).update(values).eq(key("id"), *id).execute();
    else
        co_await client().from(key("alert_subscriptions")).insert(values).execute();
}

QCoro::Task<void> LeadRepository::deleteSubscription(QString id) const
{
    co_await client().from(key("alert_subscriptions")).remove().eq(key("id"), id).execute();
}

QCoro::Task<QJsonObject> LeadRepository::importCsv(QJsonArray rows) const
{
    QJsonObject params;
    params.insert(key("p_rows"), rows);
    co_return objectAnswer(co_await client().rpc(key("import_csv_businesses"), params), key("import_csv_businesses"));
}

QCoro::Task<void> LeadRepository::saveScript(QString teamId, std::optional<QString> categoryId, QString text) const
{
    QJsonObject params;
    params.insert(key("p_team_id"), teamId);
    params.insert(key("p_category_id"), textOrNull(categoryId));
    params.insert(key("p_body"), text.trimmed());
    co_await client().rpc(key("save_call_script"), params);
}
