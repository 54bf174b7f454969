// The browse controller's forms for QML: requests that report their failure by a signal, and the
// state as variants.
#include "browse_controller.h"
#include "browse_controller_support.h"

#include "business_map_model.h"
#include "connection.h"
#include "i18n.h"

#include <QUrl>
#include <QUrlQuery>

using namespace BrowseControllerSupport;

namespace {

// Translates between QML's variants and the controller's typed values. Incoming maps and lists
// become Filters, Bbox, OrderedRow or SessionEntry values and go to the typed overloads; state
// goes out as maps and lists, with an empty map or an invalid variant where there is nothing to
// show. The write requests return at once and hand their task to runReported, which turns an
// exception into actionFailed under the action's name. Coroutines started here hold the controller
// by QPointer and look at it and at m_disposed before they emit.
QJsonValue toJson(const QVariant &value)
{
    // Unset values become an explicit JSON null, so requestUpdateStatus still appends a cell for
    // their key.
    return value.isNull() || !value.isValid() ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(value);
}

QVariant optionalDate(const std::optional<DateTime> &date)
{
    return date ? QVariant(date->toIsoString()) : QVariant();
}

QVariantMap memberVariant(const TeamMember &member)
{
    return {{key("id"), member.id},
            {key("teamId"), member.teamId},
            {key("userId"), member.userId},
            {key("displayName"), member.displayName},
            {key("isOwner"), member.isOwner}};
}

QVariantMap sessionEntryVariant(const SessionEntry &entry)
{
    return {{key("id"), entry.id}, {key("lat"), entry.lat}, {key("lng"), entry.lng}};
}

} // namespace

namespace {

// Filters::fromQuery reads text pairs, so each value is flattened to a string: the number 12
// becomes "12", and a value with no text form, such as a nested map, becomes an empty string.
Filters filtersOfQuery(const QVariantMap &query)
{
    QMap<QString, QString> decoded;
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        decoded.insert(it.key(), it.value().toString());
    return Filters::fromQuery(decoded);
}

} // namespace

void BrowseController::init(const QVariantMap &query)
{
    init(filtersOfQuery(query));
}

void BrowseController::initAt(const QString &location)
{
    // The query is taken still encoded and decoded only after it is split into items. With
    // "?q=a%26b" this gives q = "a&b"; decoding first would split the value at the ampersand.
    const QUrlQuery query(QUrl(location).query(QUrl::FullyEncoded));
    QMap<QString, QString> decoded;
    // A name that occurs twice keeps its last value, since insert overwrites.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        decoded.insert(name, value);
    init(Filters::fromQuery(decoded));
}

void BrowseController::setFilters(const QVariantMap &query)
{
    setFilters(filtersOfQuery(query));
}

void BrowseController::setBbox(const QVariantMap &box)
{
    setBbox(Bbox{box.value(key("minLat")).toDouble(), box.value(key("minLng")).toDouble(),
                 box.value(key("maxLat")).toDouble(), box.value(key("maxLng")).toDouble(),
                 box.value(key("zoom")).toDouble()});
}

// The task passed in is already running, since QCoro tasks start eagerly. An exception thrown
// before its first suspension is kept in the task and comes out at the co_await below, so early
// and late failures are reported alike.
void BrowseController::runReported(const QString &action, QCoro::Task<void> task)
{
    // The lambda captures nothing and takes all it needs as parameters: those are copied or moved
    // into the coroutine's frame, while captures would live in the closure, which is gone once
    // this function returns.
    const auto reporter = [](QPointer<BrowseController> self, QString action, QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            const QString message = connectionMessage(std::current_exception());
            // The controller may have been destroyed or disposed while the task was suspended; the
            // failure then goes unreported.
            if (self && !self->m_disposed)
                emit self->actionFailed(action, message);
        }
    };
    QPointer<BrowseController> self(this);
    reporter(self, action, std::move(task));
}

// Called directly and not through runReported, as are the retry, reload and two refresh forms, so
// these wrappers emit no actionFailed.
void BrowseController::requestCheckConnection()
{
    checkConnection();
}

void BrowseController::requestRetryConnection()
{
    retryConnection();
}

void BrowseController::requestReload()
{
    reload();
}

void BrowseController::requestUpdateStatus(const QString &businessId, const QVariantMap &changes)
{
    // QVariantMap iterates in key order, so the row is sorted by key whatever order QML wrote:
    // status and notes arrive as notes, then status.
    OrderedRow row;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row.append({it.key(), toJson(it.value())});
    runReported(key("updateStatus"), updateStatus(businessId, row));
}

void BrowseController::requestSetStatus(const QString &businessId, const QString &statusKey)
{
    runReported(key("setStatus"), setStatus(businessId, LeadStatuses::parse(statusKey)));
}

// Wraps logCall so that the new call's id can be announced by callLogged. The wrapper is itself
// what runReported awaits: a failure skips callLogged and becomes actionFailed, while an answer
// without an id emits neither.
void BrowseController::requestLogCall(const QString &businessId)
{
    const auto logging = [](QPointer<BrowseController> self, QString id) -> QCoro::Task<void> {
        const std::optional<QString> callLogId = co_await self->logCall(id);
        if (self && callLogId && !self->m_disposed)
            emit self->callLogged(id, *callLogId);
    };
    QPointer<BrowseController> self(this);
    runReported(key("logCall"), logging(self, businessId));
}

void BrowseController::requestToggleTag(const QString &businessId, const QString &tagId)
{
    runReported(key("toggleTag"), toggleTag(businessId, tagId));
}

void BrowseController::requestToggleFavorite(const QString &businessId)
{
    runReported(key("toggleFavorite"), toggleFavorite(businessId));
}

void BrowseController::requestUndo()
{
    const auto undoing = [](QPointer<BrowseController> self) -> QCoro::Task<void> {
        // Runs before the first suspension, while requestUndo is still on the stack, so self needs
        // no null check here. With nothing to undo the request ends without a signal.
        if (!self->canUndo())
            co_return;
        const bool undone = co_await self->undoLastChange();
        // undoFinished also carries a false result; only an exception takes the actionFailed path
        // instead.
        if (self && !self->m_disposed)
            emit self->undoFinished(undone);
    };
    QPointer<BrowseController> self(this);
    runReported(key("undo"), undoing(self));
}

void BrowseController::requestRefreshNotifications()
{
    refreshNotifications();
}

void BrowseController::requestMarkRead(const QStringList &ids)
{
    runReported(key("markRead"), markRead(ids));
}

void BrowseController::requestRefreshDay()
{
    refreshDay();
}

void BrowseController::requestSetDailyCallGoal(int goal)
{
    runReported(key("setDailyCallGoal"), setDailyCallGoal(goal));
}

void BrowseController::startSession(const QVariantList &entries, int start)
{
    QList<SessionEntry> list;
    // An entry that is not a map still gives a SessionEntry, with an empty id at 0, 0. Nothing is
    // skipped, so start points at the same position as in the QML list.
    for (const QVariant &entry : entries) {
        const QVariantMap m = entry.toMap();
        list.append(SessionEntry{m.value(key("id")).toString(), m.value(key("lat")).toDouble(),
                                 m.value(key("lng")).toDouble()});
    }
    startSession(std::move(list), start);
}

// Moves the session forward, so it must not be used as a plain getter. An empty map means there
// was no next entry; nextInSession has then already stopped the session.
QVariantMap BrowseController::nextSessionEntry()
{
    const std::optional<SessionEntry> next = nextInSession();
    return next ? sessionEntryVariant(*next) : QVariantMap();
}

// Looks only at what is in memory, through byId, and sends no request. An empty map therefore
// means not loaded, not that the business doesn't exist.
QVariantMap BrowseController::business(const QString &id) const
{
    const std::optional<Business> found = byId(id);
    return found ? toVariant(*found) : QVariantMap();
}

QString BrowseController::categoryName(const QString &id) const
{
    const auto c = category(id);
    // The name is translated here, whereas categoriesVariant hands out the stored name and
    // areaName returns the area's name untouched.
    return c ? I18n::tr(c->name) : QString();
}

QString BrowseController::areaName(const QString &id) const
{
    const auto a = area(id);
    return a ? a->name : QString();
}

QString BrowseController::scriptText(const QString &categoryId) const
{
    // An empty id stands for no category, which makes scriptFor go straight to the script that has
    // none.
    return scriptFor(categoryId.isEmpty() ? std::nullopt : std::optional<QString>(categoryId)).value_or(QString());
}

// Consumes the pending focus: a second call returns an empty map. pendingFocusVariant reads the
// same record and leaves it in place.
QVariantMap BrowseController::takeFocus()
{
    const std::optional<FocusRecord> focus = takePendingFocus();
    if (!focus)
        return {};
    return {{key("id"), focus->id}, {key("lat"), focus->lat}, {key("lng"), focus->lng}};
}

// Has three outcomes: true, false, and an invalid variant while m_online holds no value. Callers
// must not take the last for offline.
QVariant BrowseController::onlineVariant() const
{
    return m_online ? QVariant(*m_online) : QVariant();
}

QVariantMap BrowseController::teamVariant() const
{
    if (!m_team)
        return {};
    QVariantList members;
    for (const TeamMember &m : m_team->members)
        members.append(memberVariant(m));
    // The user's own membership is spread over the top level, where its id is called memberId; the
    // entries of members keep the plain id.
    return {{key("teamId"), m_team->me.teamId},
            {key("memberId"), m_team->me.id},
            {key("userId"), m_team->me.userId},
            {key("displayName"), m_team->me.displayName},
            {key("isOwner"), m_team->me.isOwner},
            {key("members"), members}};
}

QVariantList BrowseController::categoriesVariant() const
{
    QVariantList list;
    for (const BusinessCategory &c : m_categories)
        list.append(QVariantMap{{key("id"), c.id}, {key("name"), c.name}, {key("section"), c.section}});
    return list;
}

QVariantList BrowseController::visibleCategoriesVariant() const
{
    QVariantList list;
    for (const BusinessCategory &c : visibleCategories())
        list.append(QVariantMap{{key("id"), c.id}, {key("name"), c.name}, {key("section"), c.section}});
    return list;
}

QVariantList BrowseController::areasVariant() const
{
    QVariantList list;
    for (const Area &a : m_areas) {
        list.append(QVariantMap{{key("id"), a.id},
                                {key("name"), a.name},
                                {key("region"), a.region},
                                {key("parentId"), optionalText(a.parentId)},
                                {key("centerLat"), a.centerLat},
                                {key("centerLng"), a.centerLng}});
    }
    return list;
}

QVariantList BrowseController::tagsVariant() const
{
    QVariantList list;
    for (const TeamTag &t : m_tags)
        list.append(QVariantMap{{key("id"), t.id}, {key("name"), t.name}, {key("color"), t.color}});
    return list;
}

QStringList BrowseController::favoriteIdList() const
{
    QStringList ids(m_favoriteIds.cbegin(), m_favoriteIds.cend());
    // Sorted so that the same favorites give an equal list, whatever order the container iterates
    // in.
    ids.sort();
    return ids;
}

// The result has the shape that init and setFilters accept, so QML can change one entry and pass
// the map back.
QVariantMap BrowseController::filtersQuery() const
{
    QVariantMap query;
    for (const auto &[name, value] : m_filters.toQuery())
        query.insert(name, value);
    return query;
}

QString BrowseController::viewMode() const
{
    // Any view other than list reads as map.
    return m_filters.view == ViewMode::list ? key("list") : key("map");
}

QVariantMap BrowseController::selectedVariant() const
{
    return m_selected ? toVariant(*m_selected) : QVariantMap();
}

QVariantList BrowseController::mapPinsVariant() const
{
    // Goes through mapPins() and not m_pins, so the selected business has a pin even if the last
    // answer left it out.
    return BusinessMapModel::pinsToVariant(mapPins());
}

QVariantList BrowseController::clustersVariant() const
{
    return BusinessMapModel::clustersToVariant(m_clusters);
}

QVariantList BrowseController::businessesVariant() const
{
    QVariantList list;
    list.reserve(m_businesses.size());
    for (const Business &b : m_businesses)
        list.append(toVariant(b));
    return list;
}

// The "total" entry is included when the answer had one, because refreshCount copies it to m_total
// without removing it.
QVariantMap BrowseController::countsVariant() const
{
    QVariantMap map;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariant BrowseController::totalVariant() const
{
    // An unknown total stays distinct from a total of 0.
    return m_total ? QVariant(*m_total) : QVariant();
}

QVariantMap BrowseController::cameraVariant() const
{
    if (!m_camera)
        return {};
    return {{key("lat"), m_camera->lat}, {key("lng"), m_camera->lng}, {key("zoom"), m_camera->zoom}};
}

QVariantMap BrowseController::pendingFocusVariant() const
{
    if (!m_pendingFocus)
        return {};
    return {{key("id"), m_pendingFocus->id}, {key("lat"), m_pendingFocus->lat}, {key("lng"), m_pendingFocus->lng}};
}

QVariantList BrowseController::notificationsVariant() const
{
    QVariantList list;
    for (const AppNotification &n : m_notifications) {
        list.append(QVariantMap{{key("id"), n.id},
                                {key("businessId"), n.businessId},
                                {key("businessName"), n.businessName},
                                {key("category"), n.category},
                                {key("area"), n.area},
                                {key("lat"), n.lat},
                                {key("lng"), n.lng},
                                {key("phone"), optionalText(n.phone)},
                                {key("createdAt"), n.createdAt.toIsoString()},
                                {key("readAt"), optionalDate(n.readAt)},
                                {key("unread"), n.isUnread()}});
    }
    return list;
}

QVariantMap BrowseController::toVariant(const Business &b)
{
    // The keys are present for every business; an empty optional gives an invalid variant as its
    // value. The phone is what dialPhone() returns, and both statuses go out as their text keys.
    return {{key("id"), b.id},
            {key("name"), b.name},
            {key("categoryId"), b.categoryId},
            {key("areaId"), b.areaId},
            {key("lat"), b.lat},
            {key("lng"), b.lng},
            {key("address"), optionalText(b.address)},
            {key("phone"), optionalText(b.dialPhone())},
            {key("email"), optionalText(b.email)},
            {key("website"), optionalText(b.website)},
            {key("websiteStatus"), WebStatuses::key(b.websiteStatus)},
            {key("isChain"), b.isChain},
            {key("status"), LeadStatuses::key(b.status)},
            {key("notes"), optionalText(b.notes)},
            {key("callbackDate"), optionalDate(b.callbackDate)},
            {key("lastCalledAt"), optionalDate(b.lastCalledAt)},
            {key("contactName"), optionalText(b.contactName)},
            {key("appointmentAt"), optionalDate(b.appointmentAt)},
            {key("appointmentNote"), optionalText(b.appointmentNote)},
            {key("dealStage"), optionalText(b.dealStage)},
            {key("dealValue"), b.dealValue ? QVariant(*b.dealValue) : QVariant()},
            {key("tagIds"), b.tagIds}};
}
