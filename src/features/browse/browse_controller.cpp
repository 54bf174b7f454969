#include "browse_controller.h"

#include "app_cache.h"
#include "backend/async_wait.h"
#include "backend/realtime_client.h"
#include "business_map_model.h"
#include "connection.h"
#include "i18n.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

template<typename T>
QCoro::Task<T> keepingAlive(std::shared_ptr<const LeadRepository> repository, QCoro::Task<T> task)
{
    co_return co_await std::move(task);
}

/**
 * Runs one repository operation while holding the repository, so an answer that arrives after the
 * controller is gone still finds the object its call was made on. Arguments go by name, never in a
 * closure: g++ 12 destroys a closure temporary of a co_await expression twice.
 */
template<typename R, typename... P, typename... A>
QCoro::Task<R> holding(const std::shared_ptr<const LeadRepository> &repository,
                       QCoro::Task<R> (LeadRepository::*operation)(P...) const, A &&...args)
{
    QCoro::Task<R> task = ((*repository).*operation)(std::forward<A>(args)...);
    return keepingAlive(repository, std::move(task));
}

QJsonValue toJson(const QVariant &value)
{
    return value.isNull() || !value.isValid() ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(value);
}

QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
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

const QStringList BrowseController::kUndoableKeys = {
    key("status"),         key("notes"),          key("callback_date"), key("corrected_phone"),
    key("contact_name"),   key("contact_phone"),  key("contact_role"),  key("appointment_at"),
    key("appointment_note"), key("deal_stage"),   key("deal_value"),
};

BrowseController::BrowseController(LeadRepository repository, QObject *parent)
    : BrowseController(std::move(repository), Clock::instance(), Scheduler::instance(), parent)
{
}

BrowseController::BrowseController(LeadRepository repository, Clock &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent),
      m_repository(std::make_shared<const LeadRepository>(std::move(repository))),
      m_clock(clock),
      m_scheduler(scheduler)
{
}

BrowseController::~BrowseController()
{
    if (!m_disposed)
        dispose();
}

void BrowseController::notify()
{
    if (m_disposed)
        return;
    const bool results = !m_pins.isSharedWith(m_announcedPins) || !m_clusters.isSharedWith(m_announcedClusters)
        || !m_businesses.isSharedWith(m_announcedBusinesses) || m_selectedVersion != m_announcedSelectedVersion;
    if (results) {
        m_announcedPins = m_pins;
        m_announcedClusters = m_clusters;
        m_announcedBusinesses = m_businesses;
        m_announcedSelectedVersion = m_selectedVersion;
    }
    emit changed();
    if (results)
        emit resultsChanged();
}

// ---------------------------------------------------------------- state and start

QCoro::Task<void> BrowseController::init(Filters filters)
{
    // A later start waits for an earlier one, so two starts never leave two channels of one kind.
    QPointer<BrowseController> self(this);
    while (m_starting) {
        co_await qCoro(this, &BrowseController::startFinished);
        if (!self)
            co_return;
    }
    m_starting = true;
    co_await initNow(std::move(filters));
    if (!self)
        co_return;
    m_starting = false;
    emit startFinished();
}

QCoro::Task<void> BrowseController::initNow(Filters filters)
{
    QPointer<BrowseController> self(this);
    m_error.reset();
    m_filters = std::move(filters);

    if (!m_hasConnectionTimer && !m_disposed) {
        m_connectionTimer = m_scheduler.periodic(kConnectionInterval, [self] {
            if (self)
                self->checkConnection();
        }, this);
        m_hasConnectionTimer = true;
    }
    checkConnection();

    [](QPointer<BrowseController> self, std::shared_ptr<const LeadRepository> repository) -> QCoro::Task<void> {
        try {
            QSet<QString> ids = co_await holding(repository, &LeadRepository::favoriteIds);
            if (!self)
                co_return;
            self->m_favoriteIds = std::move(ids);
            self->notify();
        } catch (...) {
            // Favourites stay as they were; the map works without them.
        }
    }(self, m_repository);

    try {
        if (!m_camera) {
            if (const std::optional<QString> user = m_repository->currentUserId()) {
                if (const std::optional<LastView> view = AppCache::lastView(*user))
                    m_camera = CameraRecord{view->lat, view->lng, view->zoom};
            }
        }

        // Fast start from the cache: the map appears before any answer of the backend.
        const std::optional<QList<BusinessCategory>> cachedCategories = m_repository->cachedCategories();
        const std::optional<QList<Area>> cachedAreas = m_repository->cachedAreas();
        if (!m_loaded && cachedCategories && cachedAreas) {
            m_categories = *cachedCategories;
            m_areas = *cachedAreas;
            m_teamInterests = m_repository->cachedInterests().value_or(QStringList());
            m_loaded = true;
            notify();
            refreshCount();
            refreshBusinesses();
            loadSelected(m_filters.selectedId);
        }

        // The eight reference requests run together; each task starts on its call.
        auto categories = holding(m_repository, &LeadRepository::categories);
        auto areas = holding(m_repository, &LeadRepository::areas);
        auto team = holding(m_repository, &LeadRepository::team);
        auto assignments = holding(m_repository, &LeadRepository::assignments);
        auto admin = holding(m_repository, &LeadRepository::isAppAdmin);
        auto interests = holding(m_repository, &LeadRepository::teamInterests);
        auto tags = holding(m_repository, &LeadRepository::tags);
        auto scripts = holding(m_repository, &LeadRepository::scripts);

        QList<BusinessCategory> newCategories = co_await std::move(categories);
        QList<Area> newAreas = co_await std::move(areas);
        TeamContext newTeam = co_await std::move(team);
        const QHash<QString, QStringList> newAssignments = co_await std::move(assignments);
        const bool newAdmin = co_await std::move(admin);
        QStringList newInterests = co_await std::move(interests);
        QList<TeamTag> newTags = co_await std::move(tags);
        QList<CallScript> newScripts = co_await std::move(scripts);
        if (!self)
            co_return;

        m_categories = std::move(newCategories);
        m_areas = std::move(newAreas);
        m_team = std::move(newTeam);
        m_myAreaIds = newAssignments.value(m_team->me.id);
        m_isAppAdmin = newAdmin;
        m_teamInterests = std::move(newInterests);
        m_tags = std::move(newTags);
        m_scripts = std::move(newScripts);
        m_loaded = true;
        m_needsInit = false;

        refreshDay();
        if (!m_disposed)
            openChannels();
        refreshNotifications();
        notify();
        refreshCount();
        refreshBusinesses();
        loadSelected(m_filters.selectedId);
    } catch (...) {
        if (!self)
            co_return;
        m_error = connectionMessage(std::current_exception());
        notify();
    }
}

void BrowseController::openChannels()
{
    closeChannels();
    QPointer<BrowseController> self(this);
    m_statusChannel = m_repository->watchTeamStatus(m_team->me.teamId, [self](const QJsonObject &row) {
        if (self && !self->m_disposed)
            self->onRealtimeRow(row);
    });
    m_notificationsChannel = m_repository->watchNotifications(m_team->me.userId, [self] {
        if (self && !self->m_disposed)
            self->refreshNotifications();
    });
}

void BrowseController::closeChannels()
{
    if (m_statusChannel)
        m_repository->unwatch(m_statusChannel);
    if (m_notificationsChannel)
        m_repository->unwatch(m_notificationsChannel);
    m_statusChannel = nullptr;
    m_notificationsChannel = nullptr;
}

bool BrowseController::liveUpdatesJoined() const
{
    return m_statusChannel && m_statusChannel->state() == ChannelState::Joined && m_notificationsChannel
        && m_notificationsChannel->state() == ChannelState::Joined;
}

QCoro::Task<void> BrowseController::checkConnection()
{
    if (m_checking || m_disposed)
        co_return;
    QPointer<BrowseController> self(this);
    m_checking = true;
    bool answered = false;
    try {
        answered = co_await withTimeout(holding(m_repository, &LeadRepository::ping),
                                        kPingTimeout, m_scheduler);
    } catch (...) {
        answered = false;
    }
    if (!self)
        co_return;
    m_online = answered;
    m_checking = false;
    notify();
}

QCoro::Task<void> BrowseController::retryConnection()
{
    QPointer<BrowseController> self(this);
    co_await checkConnection();
    if (!self)
        co_return;
    if (!m_team || m_needsInit)
        co_await init(m_filters);
    else
        co_await reload();
}

QCoro::Task<void> BrowseController::reload()
{
    auto count = refreshCount();
    auto map = refreshBusinesses();
    auto selection = loadSelected(m_filters.selectedId);
    co_await std::move(count);
    co_await std::move(map);
    co_await std::move(selection);
}

void BrowseController::markDirty()
{
    m_needsInit = true;
}

void BrowseController::dispose()
{
    if (m_hasConnectionTimer)
        m_scheduler.cancel(m_connectionTimer);
    m_hasConnectionTimer = false;
    if (m_saveViewTimer)
        m_scheduler.cancel(*m_saveViewTimer);
    m_saveViewTimer.reset();
    m_disposed = true;
    if (m_boxTimer)
        m_scheduler.cancel(*m_boxTimer);
    m_boxTimer.reset();
    closeChannels();
}

// ---------------------------------------------------------------- map queries, counts, selection

void BrowseController::setFilters(Filters filters)
{
    const bool searchChanged = !filters.sameSearch(m_filters);
    const bool viewChanged = filters.view != m_filters.view;
    const bool selectionChanged = filters.selectedId != m_filters.selectedId;
    m_filters = std::move(filters);
    if (selectionChanged && m_loaded)
        loadSelected(m_filters.selectedId);
    if (searchChanged && m_loaded)
        refreshCount();
    if ((searchChanged || viewChanged) && m_loaded)
        refreshBusinesses();
    saveViewSoon();
}

void BrowseController::setBbox(Bbox bbox)
{
    m_bbox = bbox;
    if (m_boxTimer)
        m_scheduler.cancel(*m_boxTimer);
    m_boxTimer.reset();
    if (!m_disposed) {
        QPointer<BrowseController> self(this);
        m_boxTimer = m_scheduler.singleShot(kBoxDebounce, [self] {
            if (!self)
                return;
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
    const quint64 generation = ++m_mapGeneration;
    const quint64 editsBefore = m_localEdits;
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
            bool wantPins = box.zoom >= kPinZoom;
            if (!wantPins) {
                QList<MapCluster> clusters = co_await holding(m_repository, &LeadRepository::clusters, box, m_filters, m_myAreaIds);
                if (!self)
                    co_return;
                if (!newest()) {
                    ++m_mapAnswersDropped;
                } else {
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
        if (newest())
            m_error = connectionMessage(std::current_exception());
    }
    if (newest()) {
        m_loading = false;
        notify();
        if (!m_disposed)
            emit mapQueryFinished();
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
    const quint64 generation = ++m_selectionGeneration;
    if (!id) {
        m_selected.reset();
        ++m_selectedVersion;
        notify();
        co_return;
    }
    const auto listed = std::find_if(m_businesses.cbegin(), m_businesses.cend(),
                                     [&](const Business &b) { return b.id == *id; });
    if (listed != m_businesses.cend()) {
        m_selected = *listed;
        ++m_selectedVersion;
        notify();
        co_return;
    }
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
        m_selected = std::move(found);
        ++m_selectedVersion;
        notify();
    } catch (...) {
        // The selection stays as it is.
    }
}

bool BrowseController::hitLimit() const
{
    if (!m_clusters.isEmpty())
        return false;
    const qsizetype shown = m_filters.view == ViewMode::list ? m_businesses.size() : m_pins.size();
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
    QList<MapPin> pins = m_pins;
    pins.append(MapPins::of(*m_selected, m_clock.now()));
    return pins;
}

QList<BusinessCategory> BrowseController::visibleCategories() const
{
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
    return *user + QLatin1Char(':') + m_team->me.teamId;
}

QString BrowseController::describeFilters() const
{
    QStringList parts;
    const Filters &f = m_filters;
    if (!f.categoryIds.isEmpty()) {
        QStringList names;
        for (const QString &id : f.categoryIds) {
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
    parts.append(f.includeChains ? I18n::tr(QStringLiteral("Με αλυσίδες")) : I18n::tr(QStringLiteral("Χωρίς αλυσίδες")));
    if (!m_teamInterests.isEmpty())
        parts.append(I18n::trf(QStringLiteral("Κατηγορίες ομάδας: {0}"), {QString::number(m_teamInterests.size())}));
    return parts.join(QStringLiteral(" · "));
}

void BrowseController::focusOn(const QString &id, double lat, double lng)
{
    m_pendingFocus = FocusRecord{id, lat, lng};
    notify();
}

std::optional<FocusRecord> BrowseController::takePendingFocus()
{
    std::optional<FocusRecord> focus = std::move(m_pendingFocus);
    m_pendingFocus.reset();
    return focus;
}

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

// ---------------------------------------------------------------- place details

QCoro::Task<GoogleLookup> BrowseController::googleDetails(GooglePlaces &client, QString businessId)
{
    QPointer<BrowseController> self(this);
    QPointer<GooglePlaces> places(&client);
    const std::optional<Business> business = byId(businessId);
    if (!business)
        throw BrowseStateError(I18n::tr(QStringLiteral("Η επιχείρηση δεν είναι φορτωμένη")).toStdString());
    const std::shared_ptr<const LeadRepository> repository = m_repository;
    const auto clientGone = [] {
        return GooglePlacesException(I18n::tr(connectionFailureText(ConnectionFailure::unknown)));
    };

    // Booked first: a refused booking (no lookups left) sends nothing to the place service.
    QCoro::Task<int> booking = holding(repository, &LeadRepository::registerGoogleLookup, businessId);
    GoogleLookup result;
    result.remaining = co_await std::move(booking);

    std::optional<QString> placeId = business->googlePlaceId;
    if (!placeId || placeId->isEmpty()) {
        if (!places)
            throw clientGone();
        QCoro::Task<std::optional<QString>> search =
            places->findPlaceId(business->address, business->name, business->lat, business->lng);
        placeId = co_await std::move(search);
        if (!placeId)
            co_return result;
        // The id comes from outside: only one of the service's own form is stored and asked for.
        if (!GooglePlaces::isValidPlaceId(*placeId))
            throw GooglePlacesException(QStringLiteral("Text Search: the place id is not valid."));
        QCoro::Task<void> saving = holding(repository, &LeadRepository::saveGooglePlaceId, businessId, *placeId);
        co_await std::move(saving);
        if (self) {
            const QString found = *placeId;
            self->replace(businessId, [found](const Business &b) {
                Business placed = b;
                placed.googlePlaceId = found;
                return placed;
            });
        }
    }
    if (!places)
        throw clientGone();
    QCoro::Task<GoogleDetails> reading = places->details(*placeId);
    result.details = co_await std::move(reading);
    co_return result;
}

void BrowseController::requestGoogleDetails(QObject *placesObject, const QString &businessId)
{
    auto *places = qobject_cast<GooglePlaces *>(placesObject);
    if (!places) {
        emit actionFailed(key("googleDetails"), I18n::tr(connectionFailureText(ConnectionFailure::unknown)));
        return;
    }
    const auto asking = [](QPointer<BrowseController> self, QPointer<GooglePlaces> client, QString id) -> QCoro::Task<void> {
        try {
            QCoro::Task<GoogleLookup> lookup = self->googleDetails(*client, id);
            const GoogleLookup answer = co_await std::move(lookup);
            if (!self || self->m_disposed)
                co_return;
            QVariantMap details;
            if (const auto &d = answer.details) {
                details = {{key("displayName"), optionalText(d->displayName)},
                           {key("phone"), optionalText(d->phone)},
                           {key("websiteUri"), optionalText(d->websiteUri)},
                           {key("googleMapsUri"), optionalText(d->googleMapsUri)},
                           {key("rating"), d->rating ? QVariant(*d->rating) : QVariant()},
                           {key("userRatingCount"), d->userRatingCount ? QVariant(*d->userRatingCount) : QVariant()},
                           {key("businessStatus"), optionalText(d->businessStatus)},
                           {key("weekdayDescriptions"), d->weekdayDescriptions}};
            }
            emit self->googleDetailsReady(id, details, answer.remaining);
        } catch (const BrowseStateError &e) {
            if (self && !self->m_disposed)
                emit self->actionFailed(key("googleDetails"), QString::fromUtf8(e.what()));
        } catch (...) {
            const QString message = connectionMessage(std::current_exception());
            if (self && !self->m_disposed)
                emit self->actionFailed(key("googleDetails"), message);
        }
    };
    asking(QPointer<BrowseController>(this), QPointer<GooglePlaces>(places), businessId);
}

// ---------------------------------------------------------------- edits, undo, live updates

void BrowseController::replace(const QString &id, const std::function<Business(const Business &)> &f)
{
    ++m_localEdits;
    QList<Business> listed;
    listed.reserve(m_businesses.size());
    for (const Business &b : m_businesses)
        listed.append(b.id == id ? f(b) : b);
    m_businesses = std::move(listed);
    if (m_selected && m_selected->id == id) {
        const LeadStatus before = m_selected->status;
        m_selected = f(*m_selected);
        ++m_selectedVersion;
        if (m_selected->status != before)
            recolourPins(id, m_selected->status);
    }
    notify();
}

void BrowseController::followList()
{
    if (!m_selected)
        return;
    const auto listed = std::find_if(m_businesses.cbegin(), m_businesses.cend(),
                                     [&](const Business &b) { return b.id == m_selected->id; });
    if (listed == m_businesses.cend() || *listed == *m_selected)
        return;
    m_selected = *listed;
    ++m_selectedVersion;
}

void BrowseController::recolourPins(const QString &id, LeadStatus status)
{
    QList<MapPin> pins = m_pins;
    for (MapPin &pin : pins) {
        if (pin.id == id)
            pin.status = status;
    }
    m_pins = std::move(pins);
}

void BrowseController::remove(const QString &id)
{
    QList<Business> listed;
    for (const Business &b : m_businesses) {
        if (b.id != id)
            listed.append(b);
    }
    m_businesses = std::move(listed);
    QList<MapPin> pins;
    for (const MapPin &p : m_pins) {
        if (p.id != id)
            pins.append(p);
    }
    m_pins = std::move(pins);
    if (m_selected && m_selected->id == id) {
        m_selected.reset();
        ++m_selectedVersion;
    }
    notify();
    refreshCount();
}

QCoro::Task<void> BrowseController::updateStatus(QString businessId, OrderedRow changes)
{
    const std::optional<Business> prior = byId(businessId);
    if (!m_team || !prior)
        co_return;
    QPointer<BrowseController> self(this);
    const QString teamId = m_team->me.teamId;

    OrderedRow merged = prior->statusRow();
    for (const auto &[column, value] : changes) {
        const auto at = std::find_if(merged.begin(), merged.end(), [&](const auto &c) { return c.first == column; });
        if (at != merged.end())
            at->second = value;
        else
            merged.append({column, value});
    }
    replace(businessId, [&merged](const Business &b) { return b.withStatusRow(merged); });

    try {
        co_await holding(m_repository, &LeadRepository::saveStatus, teamId, businessId, changes);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self) {
            // The previous values come back everywhere they are shown, and the failure is said.
            replace(businessId, [&prior](const Business &) { return *prior; });
            m_error = connectionMessage(failure);
            notify();
        }
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;

    OrderedRow before;
    OrderedRow expected;
    const OrderedRow priorRow = prior->statusRow();
    for (const auto &[column, value] : changes) {
        if (!kUndoableKeys.contains(column))
            continue;
        expected.append({column, value});
        before.append({column, OrderedRows::value(priorRow, column)});
    }
    if (!expected.isEmpty()) {
        m_lastChange = UndoEntry{businessId, teamId, before, expected};
        notify();
    }
    const auto touches = [&](const char *column) {
        return std::any_of(changes.cbegin(), changes.cend(), [&](const auto &c) { return c.first == key(column); });
    };
    if (touches("callback_date") || touches("appointment_at"))
        refreshDay();
    if (touches("status"))
        refreshCount();
    if (!m_disposed)
        emit statusSaved(businessId);
}

QCoro::Task<void> BrowseController::setStatus(QString businessId, LeadStatus status)
{
    return updateStatus(std::move(businessId), OrderedRow{{key("status"), LeadStatuses::key(status)}});
}

QCoro::Task<std::optional<QString>> BrowseController::logCall(QString businessId)
{
    if (!m_team)
        co_return std::nullopt;
    QPointer<BrowseController> self(this);
    const QString teamId = m_team->me.teamId;
    const QString userId = m_repository->currentUserId().value_or(m_team->me.userId);
    const QString now = m_clock.now().toUTC().toString(Qt::ISODateWithMs);
    const std::optional<Business> prior = byId(businessId);
    replace(businessId, [&](const Business &b) {
        OrderedRow row = b.statusRow();
        for (auto &column : row) {
            if (column.first == key("last_called_by"))
                column.second = userId;
            else if (column.first == key("last_called_at"))
                column.second = now;
        }
        return b.withStatusRow(row);
    });
    QString callLogId;
    try {
        callLogId = co_await holding(m_repository, &LeadRepository::logCall, teamId, businessId);
    } catch (...) {
        // The call was not recorded, so the card must not say it was: the last-call values go back.
        const std::exception_ptr failure = std::current_exception();
        if (self && prior) {
            replace(businessId, [&prior](const Business &b) {
                Business copy = b;
                copy.lastCalledBy = prior->lastCalledBy;
                copy.lastCalledAt = prior->lastCalledAt;
                return copy;
            });
        }
        std::rethrow_exception(failure);
    }
    if (self)
        refreshDay();
    co_return callLogId;
}

QCoro::Task<void> BrowseController::setCallOutcome(QString callLogId, CallOutcome outcome, std::optional<QString> note)
{
    return holding(m_repository, &LeadRepository::setCallOutcome, callLogId, CallOutcomes::key(outcome), note);
}

QCoro::Task<void> BrowseController::toggleTag(QString businessId, QString tagId)
{
    const std::optional<Business> business = byId(businessId);
    if (!m_team || !business)
        co_return;
    QPointer<BrowseController> self(this);
    const bool add = !business->tagIds.contains(tagId);
    co_await holding(m_repository, &LeadRepository::setBusinessTag, m_team->me.teamId, businessId, tagId, add);
    if (!self)
        co_return;
    replace(businessId, [&](const Business &b) {
        Business copy = b;
        if (add) {
            if (!copy.tagIds.contains(tagId))
                copy.tagIds.append(tagId);
        } else {
            copy.tagIds.removeAll(tagId);
        }
        return copy;
    });
}

QCoro::Task<std::optional<TeamTag>> BrowseController::createTag(QString name, QString color)
{
    const QString trimmed = name.trimmed();
    if (!m_team || trimmed.isEmpty())
        co_return std::nullopt;
    QPointer<BrowseController> self(this);
    TeamTag tag = co_await holding(m_repository, &LeadRepository::createTag, m_team->me.teamId, trimmed, color);
    if (!self)
        co_return tag;
    QList<TeamTag> tags = m_tags;
    tags.append(tag);
    std::stable_sort(tags.begin(), tags.end(), [](const TeamTag &a, const TeamTag &b) { return a.name < b.name; });
    m_tags = std::move(tags);
    notify();
    co_return tag;
}

QCoro::Task<void> BrowseController::toggleFavorite(QString businessId)
{
    QPointer<BrowseController> self(this);
    const bool add = !m_favoriteIds.contains(businessId);
    co_await holding(m_repository, &LeadRepository::setFavorite, businessId, add);
    if (!self)
        co_return;
    QSet<QString> ids = m_favoriteIds;
    if (add)
        ids.insert(businessId);
    else
        ids.remove(businessId);
    m_favoriteIds = std::move(ids);
    notify();
}

QCoro::Task<void> BrowseController::report(QString businessId, ReportKind kind, std::optional<QString> note)
{
    if (!m_team)
        co_return;
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::reportBusiness, m_team->me.teamId, businessId, ReportKinds::key(kind), note);
    if (self && (kind == ReportKind::closed || kind == ReportKind::duplicate))
        remove(businessId);
}

QCoro::Task<void> BrowseController::doNotCall(QString businessId, std::optional<QString> note)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::markDoNotCall, businessId, note);
    if (self)
        remove(businessId);
}

QCoro::Task<void> BrowseController::erase(QString businessId, QString note)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::eraseBusiness, businessId, note);
    if (self)
        remove(businessId);
}

QCoro::Task<QList<HistoryEntry>> BrowseController::history(QString businessId) const
{
    return holding(m_repository, &LeadRepository::history, businessId);
}

QCoro::Task<bool> BrowseController::undoLastChange()
{
    if (!m_lastChange || m_undoing)
        co_return false;
    QPointer<BrowseController> self(this);
    const UndoEntry entry = *m_lastChange;
    m_undoing = true;
    notify();

    bool undone = false;
    try {
        undone = co_await holding(m_repository, &LeadRepository::undoChange, entry.businessId, entry.teamId, entry.expected, entry.before);
    } catch (...) {
        // The entry stays, so the undo can be tried again.
        const std::exception_ptr failure = std::current_exception();
        if (self) {
            m_undoing = false;
            notify();
        }
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return undone;
    m_lastChange.reset();

    std::exception_ptr afterFailure;
    if (undone) {
        try {
            std::optional<Business> fresh = co_await holding(m_repository, &LeadRepository::businessById, entry.businessId);
            if (!self)
                co_return undone;
            if (fresh)
                replace(entry.businessId, [&fresh](const Business &) { return *fresh; });
            reload();
            refreshDay();
        } catch (...) {
            afterFailure = std::current_exception();
        }
    }
    if (!self)
        co_return undone;
    m_undoing = false;
    notify();
    if (afterFailure)
        std::rethrow_exception(afterFailure);
    co_return undone;
}

void BrowseController::onRealtimeRow(const QJsonObject &row)
{
    const QJsonValue idValue = row.value(key("business_id"));
    const std::optional<QString> id = idValue.isString() ? std::optional<QString>(idValue.toString()) : std::nullopt;
    if (id && row.value(key("hidden")).toBool(false)) {
        remove(*id);
        return;
    }
    const bool loaded = id && byId(id).has_value();
    if (id && !loaded) {
        const bool pinned = std::any_of(m_pins.cbegin(), m_pins.cend(), [&](const MapPin &p) { return p.id == *id; });
        if (pinned) {
            recolourPins(*id, LeadStatuses::parse(row.value(key("status")).toString()));
            notify();
            refreshCount();
            return;
        }
    }
    if (!loaded) {
        refreshCount();
        if (!m_clusters.isEmpty() && m_bbox)
            setBbox(*m_bbox);
        return;
    }
    replace(*id, [&row](const Business &b) { return b.withStatusRow(row); });
    refreshCount();
}

QCoro::Task<void> BrowseController::refreshNotifications()
{
    QPointer<BrowseController> self(this);
    try {
        QList<AppNotification> list =
            co_await holding(m_repository, &LeadRepository::notifications);
        if (!self)
            co_return;
        m_notifications = std::move(list);
        notify();
    } catch (...) {
        // The list stays as it was.
    }
}

QCoro::Task<void> BrowseController::markRead(QStringList ids)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::markNotificationsRead, ids);
    if (!self)
        co_return;
    const DateTime now(m_clock.now().toLocalTime());
    QList<AppNotification> list = m_notifications;
    for (AppNotification &n : list) {
        if (ids.contains(n.id) && n.isUnread())
            n.readAt = now;
    }
    m_notifications = std::move(list);
    notify();
}

int BrowseController::unreadCount() const
{
    return int(std::count_if(m_notifications.cbegin(), m_notifications.cend(),
                             [](const AppNotification &n) { return n.isUnread(); }));
}

QCoro::Task<void> BrowseController::refreshDay()
{
    QPointer<BrowseController> self(this);
    try {
        auto agenda = holding(m_repository, &LeadRepository::todayAgenda);
        auto day = holding(m_repository, &LeadRepository::myDay);
        const QList<AgendaItem> items = co_await std::move(agenda);
        QJsonObject figures = co_await std::move(day);
        if (!self)
            co_return;
        m_agendaCount = int(items.size());
        m_myDay = std::move(figures);
        notify();
    } catch (...) {
        // The old figures stay.
    }
}

QCoro::Task<void> BrowseController::setDailyCallGoal(int goal)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::setDailyCallGoal, goal);
    if (self)
        co_await refreshDay();
}

// ---------------------------------------------------------------- calling session

void BrowseController::startSession(QList<SessionEntry> entries, int start)
{
    m_session = std::move(entries);
    m_sessionIndex = m_session.isEmpty() ? -1 : start;
    notify();
}

bool BrowseController::inSession() const
{
    return m_sessionIndex >= 0 && m_sessionIndex < m_session.size();
}

bool BrowseController::hasNext() const
{
    return inSession() && m_sessionIndex + 1 < m_session.size();
}

std::optional<SessionEntry> BrowseController::nextInSession()
{
    if (!hasNext()) {
        stopSession();
        if (!m_disposed)
            emit sessionEnded();
        return std::nullopt;
    }
    ++m_sessionIndex;
    // Taken before the notification: its listeners put the session back on the business still
    // shown (syncSession) until the caller has moved the selection to this one.
    const SessionEntry next = m_session.at(m_sessionIndex);
    notify();
    return next;
}

void BrowseController::stopSession()
{
    m_session = {};
    m_sessionIndex = -1;
    notify();
}

QString BrowseController::sessionLabel() const
{
    if (!inSession())
        return {};
    return QString::number(m_sessionIndex + 1) + QStringLiteral(" / ") + QString::number(m_session.size());
}

void BrowseController::syncSession(const QString &businessId)
{
    if (!inSession())
        return;
    const auto at = std::find_if(m_session.cbegin(), m_session.cend(), [&](const SessionEntry &e) { return e.id == businessId; });
    if (at == m_session.cend())
        return;
    const int index = int(at - m_session.cbegin());
    if (index != m_sessionIndex) {
        m_sessionIndex = index;
        notify();
    }
}

// ---------------------------------------------------------------- QML forms

namespace {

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
    const QUrlQuery query(QUrl(location).query(QUrl::FullyEncoded));
    QMap<QString, QString> decoded;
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

void BrowseController::runReported(const QString &action, QCoro::Task<void> task)
{
    const auto reporter = [](QPointer<BrowseController> self, QString action, QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            const QString message = connectionMessage(std::current_exception());
            if (self && !self->m_disposed)
                emit self->actionFailed(action, message);
        }
    };
    QPointer<BrowseController> self(this);
    reporter(self, action, std::move(task));
}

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
    OrderedRow row;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row.append({it.key(), toJson(it.value())});
    runReported(key("updateStatus"), updateStatus(businessId, row));
}

void BrowseController::requestSetStatus(const QString &businessId, const QString &statusKey)
{
    runReported(key("setStatus"), setStatus(businessId, LeadStatuses::parse(statusKey)));
}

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
        if (!self->canUndo())
            co_return;
        const bool undone = co_await self->undoLastChange();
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
    for (const QVariant &entry : entries) {
        const QVariantMap m = entry.toMap();
        list.append(SessionEntry{m.value(key("id")).toString(), m.value(key("lat")).toDouble(),
                                 m.value(key("lng")).toDouble()});
    }
    startSession(std::move(list), start);
}

QVariantMap BrowseController::nextSessionEntry()
{
    const std::optional<SessionEntry> next = nextInSession();
    return next ? sessionEntryVariant(*next) : QVariantMap();
}

QVariantMap BrowseController::business(const QString &id) const
{
    const std::optional<Business> found = byId(id);
    return found ? toVariant(*found) : QVariantMap();
}

QString BrowseController::categoryName(const QString &id) const
{
    const auto c = category(id);
    return c ? I18n::tr(c->name) : QString();
}

QString BrowseController::areaName(const QString &id) const
{
    const auto a = area(id);
    return a ? a->name : QString();
}

QString BrowseController::scriptText(const QString &categoryId) const
{
    return scriptFor(categoryId.isEmpty() ? std::nullopt : std::optional<QString>(categoryId)).value_or(QString());
}

QVariantMap BrowseController::takeFocus()
{
    const std::optional<FocusRecord> focus = takePendingFocus();
    if (!focus)
        return {};
    return {{key("id"), focus->id}, {key("lat"), focus->lat}, {key("lng"), focus->lng}};
}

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
    ids.sort();
    return ids;
}

QVariantMap BrowseController::filtersQuery() const
{
    QVariantMap query;
    for (const auto &[name, value] : m_filters.toQuery())
        query.insert(name, value);
    return query;
}

QString BrowseController::viewMode() const
{
    return m_filters.view == ViewMode::list ? key("list") : key("map");
}

QVariantMap BrowseController::selectedVariant() const
{
    return m_selected ? toVariant(*m_selected) : QVariantMap();
}

QVariantList BrowseController::mapPinsVariant() const
{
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

QVariantMap BrowseController::countsVariant() const
{
    QVariantMap map;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariant BrowseController::totalVariant() const
{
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
