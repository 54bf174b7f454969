// The browse controller's queries: the filters and the visible box, what the map or list shows for
// them (newest answer wins), the counts, the selected business, and the lookups in what is loaded.
#include "browse_controller.h"
#include "browse_controller_support.h"

#include "app_cache.h"
#include "connection.h"
#include "i18n.h"

#include <algorithm>

using namespace BrowseControllerSupport;

// Keeps what the map or list shows in step with the filters, the visible box and the selection.
// Box changes and saving the view wait on timers that restart with each change, while filter
// changes query at once. Each kind of query numbers its runs with its own generation counter, and
// an answer whose number is no longer the current one is dropped. An applied map or list answer
// fills one of m_businesses, m_clusters and m_pins and empties the other two; the lookups read
// these, the selection and the loaded reference lists. Coroutines test their QPointer after each
// await, because the controller may be gone by then.
void BrowseController::setFilters(Filters filters)
{
    // All three comparisons must come before the move below: afterwards m_filters already holds
    // the new values and no change would be seen.
    const bool searchChanged = !filters.sameSearch(m_filters);
    const bool viewChanged = filters.view != m_filters.view;
    const bool selectionChanged = filters.selectedId != m_filters.selectedId;
    m_filters = std::move(filters);
    // Until m_loaded is set the new filters are only stored, and none of the three queries starts.
    if (selectionChanged && m_loaded)
        loadSelected(m_filters.selectedId);
    if (searchChanged && m_loaded)
        refreshCount();
    // Switching between map and list needs other rows but not other counts, so a change of view
    // alone skips refreshCount.
    if ((searchChanged || viewChanged) && m_loaded)
        refreshBusinesses();
    saveViewSoon();
}

void BrowseController::setBbox(Bbox bbox)
{
    // Stored at once, though the query waits: a refresh started for another reason meanwhile
    // already uses the new box.
    m_bbox = bbox;
    // Each box restarts the wait, so a drag that sends ten boxes in quick succession ends in one
    // query, for the tenth.
    if (m_boxTimer)
        m_scheduler.cancel(*m_boxTimer);
    m_boxTimer.reset();
    if (!m_disposed) {
        QPointer<BrowseController> self(this);
        m_boxTimer = m_scheduler.singleShot(kBoxDebounce, [self] {
            if (!self)
                return;
            // The timer has fired, so its handle is dropped first; the next setBbox then has
            // nothing to cancel.
            self->m_boxTimer.reset();
            self->refreshBusinesses();
        }, this);
    }
    saveViewSoon();
}

void BrowseController::saveViewSoon()
{
    if (m_saveViewTimer)
        m_scheduler.cancel(*m_saveViewTimer);
    m_saveViewTimer.reset();
    if (m_disposed)
        return;
    QPointer<BrowseController> self(this);
    m_saveViewTimer = m_scheduler.singleShot(kSaveViewDebounce, [self] {
        if (!self)
            return;
        self->m_saveViewTimer.reset();
        // User, camera and filters are read when the timer fires, not when it was set, so the
        // latest state is saved. Without a camera or a signed-in user nothing is written.
        const std::optional<QString> user = self->m_repository->currentUserId();
        if (!self->m_camera || !user)
            return;
        const QString loc = self->m_filters.copyWith({}, true).toLocation();
        AppCache::saveView(*user, self->m_camera->lat, self->m_camera->lng, self->m_camera->zoom, loc);
    }, this);
}

QCoro::Task<void> BrowseController::refreshBusinesses()
{
    if (!m_bbox || !m_loaded)
        co_return;
    QPointer<BrowseController> self(this);
    // If two runs take numbers 4 and 5 and the answer to 4 arrives last, the counter stands at 5:
    // newest() is false for it and the rows of 5 stay.
    const quint64 generation = ++m_mapGeneration;
    const quint64 editsBefore = m_localEdits;
    // A copy, because m_bbox may change during an await and the pins must be asked for the same
    // box as the clusters before them.
    const Bbox box = *m_bbox;
    m_loading = true;
    notify();

    const auto newest = [&] { return self && generation == m_mapGeneration; };
    bool refreshAgain = false;
    try {
        if (m_filters.view == ViewMode::list) {
            QList<Business> rows = co_await holding(m_repository, &LeadRepository::inBbox, box, m_filters, m_myAreaIds);
            if (!self)
                co_return;
            if (newest()) {
                m_businesses = std::move(rows);
                m_pins = {};
                m_clusters = {};
                m_error.reset();
                ++m_mapAnswersApplied;
                // The selection follows the newest list: a reload reads the selection from the
                // list it still holds, which may be older than this answer. An answer read before
                // one of our own writes landed is older than what we hold: ask again instead.
                if (m_localEdits == editsBefore)
                    followList();
                else
                    refreshAgain = true;
            } else {
                ++m_mapAnswersDropped;
            }
        } else {
            // From kPinZoom inwards pins are asked for directly. Further out the clusters come
            // first, and their totals decide whether pins are few enough to show.
            bool wantPins = box.zoom >= kPinZoom;
            if (!wantPins) {
                QList<MapCluster> clusters = co_await holding(m_repository, &LeadRepository::clusters, box, m_filters, m_myAreaIds);
                if (!self)
                    co_return;
                if (!newest()) {
                    ++m_mapAnswersDropped;
                } else {
                    // Clusters of 30 and 12 businesses sum to 42: they are shown only if 42 is
                    // above kClusterPinThreshold. A sum equal to the threshold still leads to
                    // pins.
                    qint64 sum = 0;
                    for (const MapCluster &cluster : clusters)
                        sum += cluster.total;
                    if (sum > kClusterPinThreshold) {
                        m_clusters = std::move(clusters);
                        m_pins = {};
                        m_businesses = {};
                        m_error.reset();
                        ++m_mapAnswersApplied;
                    } else {
                        wantPins = true;
                    }
                }
            }
            // Reached with true either by zoom or by a small cluster sum. An outdated cluster
            // answer leaves it false, so no second request is sent for it.
            if (wantPins) {
                QList<MapPin> pins = co_await holding(m_repository, &LeadRepository::pins, box, m_filters, m_myAreaIds);
                if (!self)
                    co_return;
                if (newest()) {
                    m_pins = std::move(pins);
                    m_businesses = {};
                    m_clusters = {};
                    m_error.reset();
                    ++m_mapAnswersApplied;
                } else {
                    ++m_mapAnswersDropped;
                }
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        // Only the message changes; the rows, pins or clusters of the last good answer stay. The
        // failure of an outdated run is ignored.
        if (newest())
            m_error = connectionMessage(std::current_exception());
    }
    // Only the newest run ends the loading state. An overtaken one leaves m_loading set for the
    // run that replaced it.
    if (newest()) {
        m_loading = false;
        notify();
        if (!m_disposed)
            emit mapQueryFinished();
        // The repeat takes its own number and its own count of edits, so it asks again only if
        // another local edit lands while it waits.
        if (refreshAgain && !m_disposed)
            refreshBusinesses();
    }
}

QCoro::Task<void> BrowseController::refreshCount()
{
    QPointer<BrowseController> self(this);
    const quint64 generation = ++m_countGeneration;
    try {
        QHash<QString, qint64> counts = co_await holding(m_repository, &LeadRepository::statusCounts, m_filters, m_myAreaIds);
        if (!self)
            co_return;
        if (generation != m_countGeneration) {
            ++m_otherAnswersDropped;
            co_return;
        }
        // Must come before the move below, which gives the hash away. A missing total becomes no
        // value, where value() alone would give 0.
        m_total = counts.contains(key("total")) ? std::optional<qint64>(counts.value(key("total"))) : std::nullopt;
        m_counts = std::move(counts);
        notify();
    } catch (...) {
        // The previous counts stay.
    }
}

QCoro::Task<void> BrowseController::loadSelected(std::optional<QString> id)
{
    QPointer<BrowseController> self(this);
    // Counted up even when the selection is cleared or found in the list, so that a lookup still
    // under way for an earlier id cannot overwrite the new selection.
    const quint64 generation = ++m_selectionGeneration;
    if (!id) {
        m_selected.reset();
        ++m_selectedVersion;
        notify();
        co_return;
    }
    // A business already in the list is taken from there without a request. Outside list view
    // m_businesses is emptied by each applied answer, so the lookup below is the usual path.
    const auto listed = std::find_if(m_businesses.cbegin(), m_businesses.cend(),
                                     [&](const Business &b) { return b.id == *id; });
    if (listed != m_businesses.cend()) {
        m_selected = *listed;
        ++m_selectedVersion;
        notify();
        co_return;
    }
    // A different business is not kept while the lookup runs; with the same id the held copy stays
    // until the answer replaces it.
    if (m_selected && m_selected->id != *id) {
        m_selected.reset();
        ++m_selectedVersion;
    }
    try {
        std::optional<Business> found =
            co_await holding(m_repository, &LeadRepository::businessById, *id);
        if (!self)
            co_return;
        if (generation != m_selectionGeneration) {
            ++m_otherAnswersDropped;
            co_return;
        }
        // If the repository finds nothing, this clears the selection.
        m_selected = std::move(found);
        ++m_selectedVersion;
        notify();
    } catch (...) {
        // The selection stays as it is.
    }
}

bool BrowseController::hitLimit() const
{
    // Clusters carry totals instead of single rows, so the row limit says nothing about them.
    if (!m_clusters.isEmpty())
        return false;
    const qsizetype shown = m_filters.view == ViewMode::list ? m_businesses.size() : m_pins.size();
    // An answer of exactly kMapLimit rows counts as cut off, since it cannot be told from one that
    // had more. The pin that mapPins() may add is not counted.
    return shown >= LeadRepository::kMapLimit;
}

QList<MapPin> BrowseController::mapPins() const
{
    if (!m_selected)
        return m_pins;
    const bool present = std::any_of(m_pins.cbegin(), m_pins.cend(),
                                     [&](const MapPin &pin) { return pin.id == m_selected->id; });
    if (present)
        return m_pins;
    // Added to a copy, so m_pins stays as the answer gave it. When m_pins is empty, as in list
    // view, the result is the selected business alone.
    QList<MapPin> pins = m_pins;
    pins.append(MapPins::of(*m_selected, m_clock.now()));
    return pins;
}

QList<BusinessCategory> BrowseController::visibleCategories() const
{
    // No team interests means no restriction, not an empty list.
    if (m_teamInterests.isEmpty())
        return m_categories;
    QList<BusinessCategory> shown;
    for (const BusinessCategory &c : m_categories) {
        if (m_teamInterests.contains(c.id))
            shown.append(c);
    }
    return shown;
}

std::optional<Business> BrowseController::byId(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    // The selection is checked first because it may come from its own lookup and be absent from
    // m_businesses.
    if (m_selected && m_selected->id == *id)
        return m_selected;
    for (const Business &b : m_businesses) {
        if (b.id == *id)
            return b;
    }
    return std::nullopt;
}

std::optional<Area> BrowseController::area(const QString &id) const
{
    for (const Area &a : m_areas) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

std::optional<BusinessCategory> BrowseController::category(const QString &id) const
{
    for (const BusinessCategory &c : m_categories) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

// Prefers a script of the given category and falls back to the first one without a category. With
// scripts for "a" and for none, asking for "b" gives the general one.
std::optional<QString> BrowseController::scriptFor(const std::optional<QString> &categoryId) const
{
    if (categoryId) {
        for (const CallScript &s : m_scripts) {
            if (s.categoryId == categoryId)
                return s.body;
        }
    }
    for (const CallScript &s : m_scripts) {
        if (!s.categoryId)
            return s.body;
    }
    return std::nullopt;
}

std::optional<QString> BrowseController::draftScopeId() const
{
    const std::optional<QString> user = m_repository->currentUserId();
    if (!user || !m_team || m_team->me.teamId.isEmpty())
        return std::nullopt;
    // Both ids are needed, for example "u1:t1", so that one user's drafts in two teams stay apart.
    return *user + QLatin1Char(':') + m_team->me.teamId;
}

// Also the description writeExportFile puts in the workbook, so it has to match the filters as
// they stand at the call.
QString BrowseController::describeFilters() const
{
    QStringList parts;
    const Filters &f = m_filters;
    if (!f.categoryIds.isEmpty()) {
        QStringList names;
        for (const QString &id : f.categoryIds) {
            // An id that is not among the loaded categories is left out of the names; areas below
            // are treated the same way.
            if (const auto c = category(id))
                names.append(I18n::tr(c->name));
        }
        parts.append(I18n::trf(QStringLiteral("Κατηγορίες: {0}"), {names.join(QStringLiteral(", "))}));
    }
    if (!f.areaIds.isEmpty()) {
        QStringList names;
        for (const QString &id : f.areaIds) {
            if (const auto a = area(id))
                names.append(a->name);
        }
        parts.append(I18n::trf(QStringLiteral("Περιοχές: {0}"), {names.join(QStringLiteral(", "))}));
    }
    if (f.mine)
        parts.append(I18n::tr(QStringLiteral("Μόνο οι περιοχές μου")));
    if (!f.statuses.isEmpty()) {
        QStringList labels;
        for (LeadStatus s : f.statuses)
            labels.append(LeadStatuses::label(s));
        parts.append(I18n::trf(QStringLiteral("Κατάσταση: {0}"), {labels.join(QStringLiteral(", "))}));
    }
    if (!f.callbacks.isEmpty()) {
        QStringList labels;
        for (CallbackFilter c : f.callbacks)
            labels.append(CallbackFilters::label(c));
        parts.append(I18n::trf(QStringLiteral("Επανακλήσεις/ραντεβού: {0}"), {labels.join(QStringLiteral(", "))}));
    }
    if (!f.web.isEmpty()) {
        QStringList labels;
        for (WebStatus w : f.web)
            labels.append(WebStatuses::label(w));
        parts.append(I18n::trf(QStringLiteral("Ίντερνετ: {0}"), {labels.join(QStringLiteral(", "))}));
    }
    // Added in either case, so the description is never empty.
    parts.append(f.includeChains ? I18n::tr(QStringLiteral("Με αλυσίδες")) : I18n::tr(QStringLiteral("Χωρίς αλυσίδες")));
    if (!m_teamInterests.isEmpty())
        parts.append(I18n::trf(QStringLiteral("Κατηγορίες ομάδας: {0}"), {QString::number(m_teamInterests.size())}));
    return parts.join(QStringLiteral(" · "));
}

void BrowseController::focusOn(const QString &id, double lat, double lng)
{
    // Replaces a focus that has not been taken yet; only the latest one is kept.
    m_pendingFocus = FocusRecord{id, lat, lng};
    notify();
}

std::optional<FocusRecord> BrowseController::takePendingFocus()
{
    std::optional<FocusRecord> focus = std::move(m_pendingFocus);
    // Moving from an optional leaves it holding a moved-from value, so without the reset the next
    // call would return a hollow record.
    m_pendingFocus.reset();
    return focus;
}

// The answer is not stored and no generation is checked: result, failure and order of overlapping
// searches are the caller's to handle. The same goes for the export and the favorites below.
QCoro::Task<QList<QJsonObject>> BrowseController::search(QString text) const
{
    return holding(m_repository, &LeadRepository::searchBusinesses, text);
}

QCoro::Task<int> BrowseController::exportPages(LeadRepository::ExportPage onPage) const
{
    return holding(m_repository, &LeadRepository::exportPages, m_filters, m_myAreaIds, onPage);
}

QCoro::Task<QList<Business>> BrowseController::favorites() const
{
    return holding(m_repository, &LeadRepository::favorites);
}
