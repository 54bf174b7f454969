/*
 * Keeps the user's alert subscriptions with the areas and categories needed to name and edit them.
 * loadNow reads everything and replaces the lists; the row getters build QML values from them on
 * each read. save, setActive and remove hand a closure to runNow, which holds m_busy, runs it,
 * reloads on success and emits message. Unless a repository was passed to the constructor, the
 * first load creates it, and changes asked for before that are ignored.
 */
#include "alerts_page_model.h"

#include "backend_errors.h"
#include "connection.h"
#include "day_links.h"
#include "i18n.h"
#include "lead_repository.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>

AlertsPageModel::AlertsPageModel(QObject *parent)
    : QObject(parent)
{
}

AlertsPageModel::AlertsPageModel(std::shared_ptr<const LeadRepository> repository, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
}

AlertsPageModel::~AlertsPageModel() = default;

QString AlertsPageModel::names(const QStringList &ids, const QList<NamedId> &reference, const QString &fallback)
{
    // No ids means no restriction, so the caller's wording for "all" is used.
    if (ids.isEmpty())
        return fallback;
    // The set makes a repeated id count once; the order of the result comes from the reference
    // list.
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    QStringList found;
    for (const NamedId &entry : reference) {
        if (wanted.contains(entry.id))
            found.append(entry.name);
    }
    if (found.size() <= kNamesShown)
        return found.join(QStringLiteral(", "));
    // With seven names found, the first five are joined and " +2" follows.
    return found.mid(0, kNamesShown).join(QStringLiteral(", ")) + QStringLiteral(" +") +
           QString::number(found.size() - kNamesShown);
}

const LeadRepository &AlertsPageModel::repository()
{
    // Created on first use. If appRepository throws for want of a client, m_repository stays null
    // and the next load tries again.
    if (!m_repository)
        m_repository = std::make_shared<const LeadRepository>(appRepository());
    return *m_repository;
}

QCoro::Task<void> AlertsPageModel::loadNow()
{
    QPointer<AlertsPageModel> self(this);
    try {
        // Called inside the try so that a missing client ends up in m_error like a failed read.
        repository();
        // This copy keeps the repository alive across the suspensions below, even if the model is
        // destroyed meanwhile.
        std::shared_ptr<const LeadRepository> repo = m_repository;
        // Awaited alone, so a failure here stops the load before the other reads begin.
        TeamContext team = co_await repo->team();
        // QCoro tasks start when called, so these five reads can be under way together; awaiting
        // each call in place would run them one after another.
        auto subscriptions = repo->subscriptions();
        auto areas = repo->areas();
        auto categories = repo->categories();
        auto assignments = repo->assignments();
        auto interests = repo->teamInterests();
        QList<AlertSubscription> subscriptionList = co_await std::move(subscriptions);
        QList<Area> areaList = co_await std::move(areas);
        QList<BusinessCategory> categoryList = co_await std::move(categories);
        const QHash<QString, QStringList> assigned = co_await std::move(assignments);
        const QStringList interestList = co_await std::move(interests);
        if (!self)
            co_return;
        // The sort is stable, so areas with the same name keep the order in which they arrived.
        std::stable_sort(areaList.begin(), areaList.end(), [](const Area &a, const Area &b) { return a.name < b.name; });
        QList<BusinessCategory> offered;
        // A team without interests is offered every category. Otherwise the backend's category
        // order is kept and interest ids that match no category are dropped.
        if (interestList.isEmpty()) {
            offered = categoryList;
        } else {
            const QSet<QString> wanted(interestList.cbegin(), interestList.cend());
            for (const BusinessCategory &category : categoryList) {
                if (wanted.contains(category.id))
                    offered.append(category);
            }
        }
        // Must come before the next line, which moves team away and with it the id used here.
        m_myAreas = assigned.value(team.me.id);
        m_team = std::move(team);
        m_subscriptions = std::move(subscriptionList);
        m_areas = std::move(areaList);
        m_categories = std::move(offered);
    } catch (...) {
        if (!self)
            co_return;
        m_error = I18n::trf(QStringLiteral("Αποτυχία φόρτωσης: {0}"), {failureText(std::current_exception())});
    }
    emit changed();
}

QCoro::Task<void> AlertsPageModel::runNow(std::function<QCoro::Task<void>(const LeadRepository &)> action, QString success)
{
    QPointer<AlertsPageModel> self(this);
    // Held for the whole run, because the action works on a reference to the repository.
    std::shared_ptr<const LeadRepository> repo = m_repository;
    if (!repo || m_busy)
        co_return;
    m_busy = true;
    emit busyChanged();
    // An optional rather than an empty string, so a failure whose text is empty is not taken for
    // success.
    std::optional<QString> failure;
    try {
        co_await action(*repo);
    } catch (const DatabaseError &error) {
        failure = error.message();
    } catch (...) {
        // Not the backend's refusal (no connection, time-out): said as the connection's sentence.
        failure = connectionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Only a successful change is reloaded; after a failure the lists still show the earlier
    // state. m_busy stays set meanwhile, so no further change starts from lists about to be
    // replaced.
    if (!failure)
        co_await loadNow();
    // Tested again because the reload suspends too, and the page may have closed during it.
    if (!self)
        co_return;
    m_busy = false;
    emit busyChanged();
    emit message(failure.value_or(success));
}

void AlertsPageModel::load() { loadNow(); }

void AlertsPageModel::save(const QString &id, const QStringList &areaIds, const QStringList &categoryIds, bool active)
{
    if (!m_team)
        return;
    const QString teamId = m_team->me.teamId;
    // An empty id becomes nullopt, which asks for a new subscription; any other id names the one
    // to overwrite.
    const std::optional<QString> existing = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    // Captured by value: runNow returns at its first suspension, when the caller's references may
    // already be gone.
    runNow([=](const LeadRepository &repo) { return repo.saveSubscription(teamId, areaIds, categoryIds, active, existing); },
           I18n::tr(QStringLiteral("Η ειδοποίηση αποθηκεύτηκε")));
}

void AlertsPageModel::setActive(const QString &id, bool active)
{
    const std::optional<AlertSubscription> subscription = find(id);
    if (!m_team || !subscription)
        return;
    const QString teamId = m_team->me.teamId;
    // The stored areas and categories are sent back unchanged with the new flag, so switching does
    // not alter the selection. An id not in the list is ignored above.
    const AlertSubscription s = *subscription;
    runNow([=](const LeadRepository &repo) { return repo.saveSubscription(teamId, s.areaIds, s.categoryIds, active, s.id); },
           active ? I18n::tr(QStringLiteral("Ενεργοποιήθηκε")) : I18n::tr(QStringLiteral("Απενεργοποιήθηκε")));
}

void AlertsPageModel::remove(const QString &id)
{
    runNow([=](const LeadRepository &repo) { return repo.deleteSubscription(id); },
           I18n::tr(QStringLiteral("Η ειδοποίηση διαγράφηκε")));
}

// Returns a copy, which stays valid when a reload replaces m_subscriptions.
std::optional<AlertSubscription> AlertsPageModel::find(const QString &id) const
{
    for (const AlertSubscription &s : m_subscriptions) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

QVariantList AlertsPageModel::subscriptionsVariant() const
{
    QList<NamedId> areaNames;
    // names takes plain id and name pairs, so both lists are reduced to that form once, before the
    // loop over the subscriptions.
    for (const Area &area : m_areas)
        areaNames.append({area.id, area.name});
    QList<NamedId> categoryNames;
    for (const BusinessCategory &category : m_categories)
        categoryNames.append({category.id, category.name});
    QVariantList out;
    for (const AlertSubscription &s : m_subscriptions) {
        out.append(QVariantMap{
            {QStringLiteral("id"), s.id},
            {QStringLiteral("active"), s.active},
            {QStringLiteral("title"), I18n::trf(QStringLiteral("Περιοχές: {0}"),
                                                 {names(s.areaIds, areaNames, I18n::tr(QStringLiteral("όλη η Ελλάδα")))})},
            {QStringLiteral("subtitle"), I18n::trf(QStringLiteral("Κατηγορίες: {0}"),
                                                    {names(s.categoryIds, categoryNames, I18n::tr(QStringLiteral("όλες")))})},
            {QStringLiteral("areaIds"), s.areaIds},
            {QStringLiteral("categoryIds"), s.categoryIds},
        });
    }
    return out;
}

QVariantList AlertsPageModel::areaItems() const
{
    QVariantList out;
    for (const Area &area : m_areas) {
        // An area without a parent gets an empty parentId.
        out.append(QVariantMap{{QStringLiteral("id"), area.id},
                               {QStringLiteral("label"), area.name},
                               {QStringLiteral("group"), area.region},
                               {QStringLiteral("parentId"), area.parentId.value_or(QString())}});
    }
    return out;
}

QVariantList AlertsPageModel::categoryItems() const
{
    QVariantList out;
    for (const BusinessCategory &category : m_categories) {
        out.append(QVariantMap{{QStringLiteral("id"), category.id},
                               {QStringLiteral("label"), I18n::tr(category.name)},
                               {QStringLiteral("group"), I18n::tr(category.section)}});
    }
    return out;
}
