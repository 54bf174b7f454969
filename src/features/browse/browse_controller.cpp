// The browse controller's life: construction, the start with its cached first picture, the check of
// the connection and the end. The other parts are in browse_controller_*.cpp.
#include "browse_controller.h"
#include "browse_controller_support.h"

#include "app_cache.h"
#include "backend/async_wait.h"
#include "connection.h"

#include <QCoroSignal>
#include <QJsonArray>

using namespace BrowseControllerSupport;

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
        if (!m_disposed) {
            co_await openChannels();
            if (!self)
                co_return;
        }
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
