#include "route_planner_model.h"

#include "clock.h"
#include "date_time.h"
#include "format.h"
#include "i18n.h"
#include "json_read.h"
#include "lead_repository.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace {


QString idOf(const QJsonObject &row) { return row.value(QLatin1String("business_id")).toString(); }


double numberOf(const QJsonObject &row, const QString &key) { return JsonRead::lenientNumber(row, key).value_or(0); }

QString localTimeOf(const QJsonObject &row)
{
    const std::optional<DateTime> due = DateTime::parseIso(row.value(QStringLiteral("due")).toString());
    if (!due)
        return QString();
    return localHourMinute(due->toQDateTime());
}

} // namespace

RoutePlannerModel::RoutePlannerModel(QObject *parent)
    : QObject(parent)
    , m_day(Clock::instance().now().toLocalTime().date())
{
}

RoutePlannerModel::RoutePlannerModel(std::shared_ptr<const LeadRepository> repository, QDate today, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_day(today)
{
}

RoutePlannerModel::~RoutePlannerModel() = default;

QString RoutePlannerModel::dayTextOf(QDate day)
{
    return toDbDate(day);
}

QList<StopGroup> RoutePlannerModel::groups(int stopCount)
{
    QList<StopGroup> out;
    for (int start = kGroupSize; start < stopCount; start += kGroupSize) {
        const int first = start + 1;
        const int last = std::min(first + kGroupSize - 1, stopCount);
        out.append({start, I18n::trf(QStringLiteral("Στάσεις {0}–{1}"), {QString::number(first), QString::number(last)})});
    }
    return out;
}

void RoutePlannerModel::arrange(const QList<QJsonObject> &reply, const std::optional<QStringList> &saved,
                                QList<QJsonObject> &entries, QSet<QString> &selected)
{
    QHash<QString, QJsonObject> byId;
    for (const QJsonObject &row : reply)
        byId.insert(idOf(row), row);
    QStringList order;
    if (saved) {
        order = *saved;
    } else {
        for (qsizetype i = 0; i < reply.size() && i < kMaxStops; ++i)
            order.append(idOf(reply.at(i)));
    }
    entries.clear();
    selected.clear();
    QSet<QString> placed;
    for (const QString &id : order) {
        const auto row = byId.constFind(id);
        if (row == byId.cend() || placed.contains(id))
            continue;
        placed.insert(id);
        selected.insert(id);
        entries.append(*row);
    }
    for (const QJsonObject &row : reply) {
        const QString id = idOf(row);
        if (placed.contains(id))
            continue;
        placed.insert(id);
        // A later row with the same id stands for it.
        entries.append(byId.value(id));
    }
}

const LeadRepository &RoutePlannerModel::repository()
{
    if (!m_repository)
        m_repository = std::make_shared<const LeadRepository>(appRepository());
    return *m_repository;
}

void RoutePlannerModel::setFlags(bool loading, bool saving, bool dirty, bool failed)
{
    if (loading == m_loading && saving == m_saving && dirty == m_dirty && failed == m_failed)
        return;
    m_loading = loading;
    m_saving = saving;
    m_dirty = dirty;
    m_failed = failed;
    emit stateChanged();
}

QCoro::Task<void> RoutePlannerModel::loadNow()
{
    QPointer<RoutePlannerModel> self(this);
    const quint64 generation = ++m_generation;
    const QDate day = m_day;
    setFlags(true, m_saving, m_dirty, false);
    try {
        repository();
        std::shared_ptr<const LeadRepository> repo = m_repository;
        const TeamContext team = co_await repo->team();
        const QList<QJsonObject> reply = co_await repo->routeAppointments(day);
        const std::optional<QStringList> saved = co_await repo->savedRoute(day, team.me.teamId);
        if (!self || generation != m_generation)
            co_return;
        m_teamId = team.me.teamId;
        arrange(reply, saved, m_entries, m_selected);
        emit entriesChanged();
        setFlags(false, m_saving, false, false);
    } catch (...) {
        if (!self || generation != m_generation)
            co_return;
        setFlags(false, m_saving, m_dirty, true);
    }
}

QCoro::Task<bool> RoutePlannerModel::saveNow()
{
    if (m_saving || !m_teamId)
        co_return false;
    QPointer<RoutePlannerModel> self(this);
    std::shared_ptr<const LeadRepository> repo = m_repository;
    setFlags(m_loading, true, m_dirty, m_failed);
    bool saved = false;
    try {
        co_await repo->saveRoute(m_day, *m_teamId, stopIds());
        saved = true;
    } catch (...) {
    }
    if (!self)
        co_return saved;
    // A failed save keeps the plan on screen and unsaved.
    setFlags(m_loading, false, saved ? false : m_dirty, m_failed);
    emit message(saved ? I18n::tr(QStringLiteral("Το προσωπικό δρομολόγιο αποθηκεύτηκε"))
                       : I18n::tr(QStringLiteral("Η αποθήκευση απέτυχε. Έλεγξε αν άλλαξαν τα ραντεβού και δοκίμασε ξανά.")));
    co_return saved;
}

void RoutePlannerModel::load() { loadNow(); }

void RoutePlannerModel::save() { saveNow(); }

void RoutePlannerModel::setDay(QDate day)
{
    if (!day.isValid())
        return;
    m_day = day;
    emit dayChanged();
    loadNow();
}

bool RoutePlannerModel::setTicked(const QString &businessId, bool ticked)
{
    if (m_saving || ticked == m_selected.contains(businessId))
        return true;
    if (ticked && m_selected.size() >= kMaxStops) {
        emit message(I18n::tr(QStringLiteral("Μέχρι 30 στάσεις ανά δρομολόγιο.")));
        emit entriesChanged(); // the checkbox goes back
        return false;
    }
    if (ticked)
        m_selected.insert(businessId);
    else
        m_selected.remove(businessId);
    emit entriesChanged();
    setFlags(m_loading, m_saving, true, m_failed);
    return true;
}

void RoutePlannerModel::move(int from, int to)
{
    if (m_saving || from < 0 || from >= m_entries.size() || to < 0 || to >= m_entries.size() || from == to)
        return;
    m_entries.move(from, to);
    emit entriesChanged();
    setFlags(m_loading, m_saving, true, m_failed);
}

QUrl RoutePlannerModel::directions(const QList<RoutePoint> &stops, int start)
{
    if (start < 0 || start >= stops.size())
        return QUrl();
    return googleMapsRoute(stops.mid(start, kGroupSize));
}

QString RoutePlannerModel::directionsLink(int start) const
{
    QList<RoutePoint> points;
    for (const QJsonObject &row : stops())
        points.append({numberOf(row, QStringLiteral("lat")), numberOf(row, QStringLiteral("lng"))});
    return directions(points, start).toString(QUrl::FullyEncoded);
}

void RoutePlannerModel::discardChanges() { setFlags(m_loading, m_saving, false, m_failed); }

QStringList RoutePlannerModel::stopIds() const
{
    QStringList ids;
    for (const QJsonObject &row : m_entries) {
        if (m_selected.contains(idOf(row)))
            ids.append(idOf(row));
    }
    return ids;
}

QList<QJsonObject> RoutePlannerModel::stops() const
{
    QList<QJsonObject> out;
    for (const QJsonObject &row : m_entries) {
        if (m_selected.contains(idOf(row)))
            out.append(row);
    }
    return out;
}

QString RoutePlannerModel::headline() const
{
    return QStringLiteral("%1/%2/%3 · %4/%5")
        .arg(m_day.day())
        .arg(m_day.month())
        .arg(m_day.year())
        .arg(stopCount())
        .arg(kMaxStops);
}

QVariantList RoutePlannerModel::rows() const
{
    QVariantList out;
    int number = 0;
    for (const QJsonObject &row : m_entries) {
        const QString id = idOf(row);
        const bool selected = m_selected.contains(id);
        const QString name = row.value(QStringLiteral("name")).toString();
        if (selected)
            ++number;
        out.append(QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), selected ? QString::number(number) + QStringLiteral(". ") + name : name},
            {QStringLiteral("subtitle"), localTimeOf(row) + QStringLiteral(" · ") + row.value(QStringLiteral("address")).toString()},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("number"), selected ? number : 0},
        });
    }
    return out;
}

QVariantList RoutePlannerModel::markers() const
{
    QVariantList out;
    int number = 0;
    for (const QJsonObject &row : stops()) {
        out.append(QVariantMap{
            {QStringLiteral("key"), idOf(row)},
            {QStringLiteral("lat"), numberOf(row, QStringLiteral("lat"))},
            {QStringLiteral("lng"), numberOf(row, QStringLiteral("lng"))},
            {QStringLiteral("width"), 40},
            {QStringLiteral("height"), 40},
            {QStringLiteral("number"), ++number},
            {QStringLiteral("name"), row.value(QStringLiteral("name")).toString()},
        });
    }
    return out;
}

QVariantList RoutePlannerModel::groupsVariant() const
{
    QVariantList out;
    for (const StopGroup &group : groups(stopCount()))
        out.append(QVariantMap{{QStringLiteral("start"), group.start}, {QStringLiteral("label"), group.label}});
    return out;
}

QString RoutePlannerModel::mapKey() const { return dayText() + u':' + stopIds().join(u','); }

QVariantMap RoutePlannerModel::stopBounds() const
{
    const QList<QJsonObject> all = stops();
    if (all.isEmpty())
        return {};
    double north = -90, south = 90, east = -180, west = 180;
    for (const QJsonObject &row : all) {
        const double lat = numberOf(row, QStringLiteral("lat"));
        const double lng = numberOf(row, QStringLiteral("lng"));
        north = std::max(north, lat);
        south = std::min(south, lat);
        east = std::max(east, lng);
        west = std::min(west, lng);
    }
    return {{QStringLiteral("north"), north}, {QStringLiteral("south"), south}, {QStringLiteral("east"), east},
            {QStringLiteral("west"), west}};
}
