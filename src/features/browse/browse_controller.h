#pragma once

#include "clock.h"
#include "filters.h"
#include "google_places.h"
#include "lead_repository.h"
#include "lead_workflow.h"
#include "map_records.h"
#include "models.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class RealtimeChannel;

/** The map's last camera. */
struct CameraRecord
{
    double lat = 0;
    double lng = 0;
    double zoom = 0;
    friend bool operator==(const CameraRecord &, const CameraRecord &) = default;
};

/** A business the map is asked to move to and select once it is ready. */
struct FocusRecord
{
    QString id;
    double lat = 0;
    double lng = 0;
    friend bool operator==(const FocusRecord &, const FocusRecord &) = default;
};

/** One business of a calling session. */
struct SessionEntry
{
    QString id;
    double lat = 0;
    double lng = 0;
    friend bool operator==(const SessionEntry &, const SessionEntry &) = default;
};

/** An operation was asked of a business the controller has not loaded. */
class BrowseStateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** The last status edit that an undo can revert: the values before it and the values written. */
struct UndoEntry
{
    QString businessId;
    QString teamId;
    OrderedRow before;
    OrderedRow expected;
};

/**
 * The browsing state of one signed-in session, shared by the shell's pages: reference data of the
 * team, the filters and map box, the map results of the newest query, the selection, the status
 * counts, the connection state, the day figures, the notifications, the calling session, the last
 * undoable change and the team's two change-feed channels.
 *
 * C++ callers use the QCoro tasks, which pass failures on as the operations say. QML reads the
 * properties (all announced by changed()) and calls the invokables; an invokable whose C++ task has
 * the same arguments is named request…, starts the task and reports its end through the signals.
 */
class BrowseController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes the session's browse controller")

    // Start and connection
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool needsInit READ needsInit NOTIFY changed)
    /** null until the first check ends, then whether the backend answered. */
    Q_PROPERTY(QVariant online READ onlineVariant NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    /** The last failure as a sentence for the user; empty when none. */
    Q_PROPERTY(QString error READ errorText NOTIFY changed)

    // Reference data
    /** {} without a team, else {teamId, memberId, userId, displayName, isOwner, members: [...]}. */
    Q_PROPERTY(QVariantMap team READ teamVariant NOTIFY changed)
    Q_PROPERTY(bool isAppAdmin READ isAppAdmin NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categoriesVariant NOTIFY changed)
    Q_PROPERTY(QVariantList visibleCategories READ visibleCategoriesVariant NOTIFY changed)
    Q_PROPERTY(QVariantList areas READ areasVariant NOTIFY changed)
    Q_PROPERTY(QVariantList tags READ tagsVariant NOTIFY changed)
    Q_PROPERTY(QStringList myAreaIds READ myAreaIdList NOTIFY changed)
    Q_PROPERTY(QStringList teamInterests READ teamInterestList NOTIFY changed)
    Q_PROPERTY(QStringList favoriteIds READ favoriteIdList NOTIFY changed)
    Q_PROPERTY(QString draftScopeId READ draftScopeIdText NOTIFY changed)

    // Filters and map results
    /** The filters' query keys (the location form, "cat" → "a,b", …). */
    Q_PROPERTY(QVariantMap filters READ filtersQuery NOTIFY changed)
    /** The filters' location: "/" and the query. */
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(int activeFilterCount READ activeFilterCount NOTIFY changed)
    /** "map" or "list". */
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY changed)
    /** The filters' selected business id; empty when none. */
    Q_PROPERTY(QString selectedId READ selectedIdText NOTIFY changed)
    /** The selected business as loaded ({} while none or not yet loaded). */
    Q_PROPERTY(QVariantMap selected READ selectedVariant NOTIFY resultsChanged)
    /** The pins of the map view, the selected business's pin included (BusinessMap.pins). */
    Q_PROPERTY(QVariantList mapPins READ mapPinsVariant NOTIFY resultsChanged)
    /** The server clusters of the map view (BusinessMap.clusters). */
    Q_PROPERTY(QVariantList clusters READ clustersVariant NOTIFY resultsChanged)
    /** The list view's businesses as maps. */
    Q_PROPERTY(QVariantList businesses READ businessesVariant NOTIFY resultsChanged)
    Q_PROPERTY(bool hitLimit READ hitLimit NOTIFY resultsChanged)
    /** The last status counts: "total", "open", "client", "rejected", "new". */
    Q_PROPERTY(QVariantMap counts READ countsVariant NOTIFY changed)
    /** The counts' total, null when none. */
    Q_PROPERTY(QVariant total READ totalVariant NOTIFY changed)
    /** {lat, lng, zoom} or {}. */
    Q_PROPERTY(QVariantMap camera READ cameraVariant NOTIFY changed)
    /** {id, lat, lng} or {}. */
    Q_PROPERTY(QVariantMap pendingFocus READ pendingFocusVariant NOTIFY changed)

    // Edits and undo
    Q_PROPERTY(bool undoing READ undoing NOTIFY changed)
    /** An undo entry is held and no undo runs. */
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)

    // Day, notifications, session
    Q_PROPERTY(int agendaCount READ agendaCount NOTIFY changed)
    Q_PROPERTY(QVariantMap myDay READ myDayVariant NOTIFY changed)
    Q_PROPERTY(QVariantList notifications READ notificationsVariant NOTIFY changed)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
    Q_PROPERTY(bool inSession READ inSession NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    Q_PROPERTY(int sessionIndex READ sessionIndex NOTIFY changed)
    Q_PROPERTY(int sessionLength READ sessionLength NOTIFY changed)
    Q_PROPERTY(QString sessionLabel READ sessionLabel NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kConnectionInterval{20000};
    static constexpr std::chrono::milliseconds kPingTimeout{5000};
    static constexpr std::chrono::milliseconds kBoxDebounce{250};
    static constexpr std::chrono::milliseconds kSaveViewDebounce{1000};
    /** Below this zoom the map asks for clusters first. */
    static constexpr double kPinZoom = 16;
    /** Clusters holding this many businesses or fewer are shown as pins instead. */
    static constexpr qint64 kClusterPinThreshold = 1500;
    /** The status columns an undo can put back. */
    static const QStringList kUndoableKeys;

    /** Sets the initial values; no I/O. Uses the process-wide clock and scheduler. */
    explicit BrowseController(LeadRepository repository, QObject *parent = nullptr);
    BrowseController(LeadRepository repository, Clock &clock, Scheduler &scheduler, QObject *parent = nullptr);
    ~BrowseController() override;

    // ---- State and start ----
    /** Starts or restarts with these filters; never fails to its caller (failures become error). */
    QCoro::Task<void> init(Filters filters);
    /** One connection check: a ping with a 5 s time-out. */
    QCoro::Task<void> checkConnection();
    /** Check, then start again (no team yet, or dirty) or reload. */
    QCoro::Task<void> retryConnection();
    /** Counts, map results and selection together. */
    QCoro::Task<void> reload();
    /** Reference data changed elsewhere: the next attach of the browse page starts again. */
    Q_INVOKABLE void markDirty();
    /** Stops timers and channels; later answers change fields but announce nothing. */
    Q_INVOKABLE void dispose();
    [[nodiscard]] bool isDisposed() const { return m_disposed; }
    /** The repository the controller works through (its backend client serves the card's other repositories). */
    [[nodiscard]] const LeadRepository &repository() const { return *m_repository; }
    /** Both change-feed channels have joined (rows of teammates arrive). */
    [[nodiscard]] bool liveUpdatesJoined() const;

    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] bool needsInit() const { return m_needsInit; }
    [[nodiscard]] std::optional<bool> online() const { return m_online; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] const std::optional<TeamContext> &team() const { return m_team; }
    [[nodiscard]] bool isAppAdmin() const { return m_isAppAdmin; }
    [[nodiscard]] const QList<BusinessCategory> &categories() const { return m_categories; }
    [[nodiscard]] const QList<Area> &areas() const { return m_areas; }
    [[nodiscard]] const QStringList &myAreaIds() const { return m_myAreaIds; }
    [[nodiscard]] const QStringList &teamInterests() const { return m_teamInterests; }
    [[nodiscard]] const QList<TeamTag> &tags() const { return m_tags; }
    [[nodiscard]] const QList<CallScript> &scripts() const { return m_scripts; }
    [[nodiscard]] const QSet<QString> &favoriteIds() const { return m_favoriteIds; }
    [[nodiscard]] const Filters &filters() const { return m_filters; }
    [[nodiscard]] const QList<Business> &businesses() const { return m_businesses; }
    [[nodiscard]] const QList<MapCluster> &clusters() const { return m_clusters; }
    /** The pins as the backend gave them (without the selected business's own pin). */
    [[nodiscard]] const QList<MapPin> &pins() const { return m_pins; }
    [[nodiscard]] const QHash<QString, qint64> &counts() const { return m_counts; }
    [[nodiscard]] std::optional<qint64> total() const { return m_total; }
    [[nodiscard]] const std::optional<Bbox> &bbox() const { return m_bbox; }
    [[nodiscard]] const std::optional<Business> &selectedBusiness() const { return m_selected; }
    [[nodiscard]] const std::optional<CameraRecord> &camera() const { return m_camera; }
    /** Written by the browse page after every map move; announces nothing. */
    void setCamera(const CameraRecord &camera) { m_camera = camera; }
    Q_INVOKABLE void setCamera(double lat, double lng, double zoom) { setCamera(CameraRecord{lat, lng, zoom}); }
    [[nodiscard]] const std::optional<FocusRecord> &pendingFocus() const { return m_pendingFocus; }
    /** The pending focus, cleared (the browse page takes it once its map is ready). */
    std::optional<FocusRecord> takePendingFocus();
    [[nodiscard]] const std::optional<UndoEntry> &lastChange() const { return m_lastChange; }
    [[nodiscard]] bool undoing() const { return m_undoing; }
    [[nodiscard]] bool canUndo() const { return m_lastChange.has_value() && !m_undoing; }
    [[nodiscard]] int agendaCount() const { return m_agendaCount; }
    [[nodiscard]] const QJsonObject &myDay() const { return m_myDay; }
    [[nodiscard]] const QList<AppNotification> &notifications() const { return m_notifications; }
    [[nodiscard]] int unreadCount() const;
    [[nodiscard]] const QList<SessionEntry> &session() const { return m_session; }
    [[nodiscard]] int sessionIndex() const { return m_sessionIndex; }
    [[nodiscard]] int sessionLength() const { return int(m_session.size()); }

    // ---- Map queries, counts, selection, lookups ----
    /** New filters: queries what the change needs; announces nothing by itself. */
    void setFilters(Filters filters);
    /** A settled map box: queried 250 ms after the last one. */
    void setBbox(Bbox bbox);
    [[nodiscard]] bool hitLimit() const;
    /** The pins plus the selected business's pin when no pin has its id. */
    [[nodiscard]] QList<MapPin> mapPins() const;
    [[nodiscard]] QList<BusinessCategory> visibleCategories() const;
    /** The selected business or the listed one with that id. */
    [[nodiscard]] std::optional<Business> byId(const std::optional<QString> &id) const;
    [[nodiscard]] std::optional<Area> area(const QString &id) const;
    [[nodiscard]] std::optional<BusinessCategory> category(const QString &id) const;
    /** The category's script, else the general script, else none. */
    [[nodiscard]] std::optional<QString> scriptFor(const std::optional<QString> &categoryId) const;
    /** "user id:team id", none before the team is known. */
    [[nodiscard]] std::optional<QString> draftScopeId() const;
    /** The filters as one line of text, for the export. */
    Q_INVOKABLE QString describeFilters() const;
    Q_INVOKABLE void focusOn(const QString &id, double lat, double lng);
    QCoro::Task<QList<QJsonObject>> search(QString text) const;
    /** The export's pages as they arrive (see LeadRepository::exportPages). */
    QCoro::Task<int> exportPages(LeadRepository::ExportPage onPage) const;
    QCoro::Task<QList<Business>> favorites() const;

    // ---- Edits, undo, live updates ----
    /** Optimistic: shown at once, reverted (and error set) when saving fails; the failure is passed on. */
    QCoro::Task<void> updateStatus(QString businessId, OrderedRow changes);
    /**
     * The same for an edit that names the values it started from (and a line added to the notes).
     * When the backend refuses it because a teammate saved meanwhile, the business shows the
     * stored row, the error stays unset (the card says what happened) and the conflict is passed on.
     */
    QCoro::Task<void> updateStatus(QString businessId, StatusEdit edit);
    QCoro::Task<void> setStatus(QString businessId, LeadStatus status);
    /** The call-log id; none without a team. */
    QCoro::Task<std::optional<QString>> logCall(QString businessId);
    QCoro::Task<void> setCallOutcome(QString callLogId, CallOutcome outcome, std::optional<QString> note = {});
    QCoro::Task<void> toggleTag(QString businessId, QString tagId);
    QCoro::Task<std::optional<TeamTag>> createTag(QString name, QString color);
    QCoro::Task<void> toggleFavorite(QString businessId);
    QCoro::Task<void> report(QString businessId, ReportKind kind, std::optional<QString> note = {});
    QCoro::Task<void> doNotCall(QString businessId, std::optional<QString> note = {});
    QCoro::Task<void> erase(QString businessId, QString note);
    QCoro::Task<QList<HistoryEntry>> history(QString businessId) const;
    /** True when the values before the change are back; false when the row changed meanwhile. */
    QCoro::Task<bool> undoLastChange();
    QCoro::Task<void> refreshNotifications();
    QCoro::Task<void> markRead(QStringList ids);
    QCoro::Task<void> refreshDay();
    QCoro::Task<void> setDailyCallGoal(int goal);
    /**
     * The place service's details of a loaded business: the lookup is booked with the backend first
     * (its answer is the lookups left today), a business without a place id is searched by name,
     * address and position and a found id is stored, then the details are read. Fails with
     * "Η επιχείρηση δεν είναι φορτωμένη" for a business that is not loaded; the client must outlive the task.
     */
    QCoro::Task<GoogleLookup> googleDetails(GooglePlaces &places, QString businessId);

    // ---- Calling session ----
    void startSession(QList<SessionEntry> entries, int start = 0);
    [[nodiscard]] bool inSession() const;
    [[nodiscard]] bool hasNext() const;
    std::optional<SessionEntry> nextInSession();
    Q_INVOKABLE void stopSession();
    [[nodiscard]] QString sessionLabel() const;
    Q_INVOKABLE void syncSession(const QString &businessId);

    // ---- QML forms ----
    /** Starts with the filters of a location's query keys (text to text). */
    Q_INVOKABLE void init(const QVariantMap &query);
    /** Starts with the filters of a location text ("/?cat=…"). */
    Q_INVOKABLE void initAt(const QString &location);
    Q_INVOKABLE void setFilters(const QVariantMap &query);
    /** {minLat, minLng, maxLat, maxLng, zoom}, as BusinessMapModel reports it. */
    Q_INVOKABLE void setBbox(const QVariantMap &box);
    Q_INVOKABLE void requestCheckConnection();
    Q_INVOKABLE void requestRetryConnection();
    Q_INVOKABLE void requestReload();
    /** changes: status column keys to values; a failure is reported through actionFailed. */
    Q_INVOKABLE void requestUpdateStatus(const QString &businessId, const QVariantMap &changes);
    /** "open", "client" or "rejected". */
    Q_INVOKABLE void requestSetStatus(const QString &businessId, const QString &statusKey);
    Q_INVOKABLE void requestLogCall(const QString &businessId);
    Q_INVOKABLE void requestToggleTag(const QString &businessId, const QString &tagId);
    Q_INVOKABLE void requestToggleFavorite(const QString &businessId);
    Q_INVOKABLE void requestUndo();
    Q_INVOKABLE void requestRefreshNotifications();
    Q_INVOKABLE void requestMarkRead(const QStringList &ids);
    Q_INVOKABLE void requestRefreshDay();
    Q_INVOKABLE void requestSetDailyCallGoal(int goal);
    /** entries: [{id, lat, lng}, …]. */
    Q_INVOKABLE void startSession(const QVariantList &entries, int start = 0);
    /** The next entry as {id, lat, lng}, or {} when the session ended. */
    Q_INVOKABLE QVariantMap nextSessionEntry();
    /** {} when not loaded. */
    Q_INVOKABLE QVariantMap business(const QString &id) const;
    Q_INVOKABLE QString categoryName(const QString &id) const;
    Q_INVOKABLE QString areaName(const QString &id) const;
    Q_INVOKABLE QString scriptText(const QString &categoryId) const;
    Q_INVOKABLE QVariantMap takeFocus();
    /** googleDetails through a GooglePlaces client; answered by googleDetailsReady or actionFailed("googleDetails"). */
    Q_INVOKABLE void requestGoogleDetails(QObject *places, const QString &businessId);

    // Property readers of the QML forms
    [[nodiscard]] QVariant onlineVariant() const;
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] QVariantMap teamVariant() const;
    [[nodiscard]] QVariantList categoriesVariant() const;
    [[nodiscard]] QVariantList visibleCategoriesVariant() const;
    [[nodiscard]] QVariantList areasVariant() const;
    [[nodiscard]] QVariantList tagsVariant() const;
    [[nodiscard]] QStringList myAreaIdList() const { return m_myAreaIds; }
    [[nodiscard]] QStringList teamInterestList() const { return m_teamInterests; }
    [[nodiscard]] QStringList favoriteIdList() const;
    [[nodiscard]] QString draftScopeIdText() const { return draftScopeId().value_or(QString()); }
    [[nodiscard]] QVariantMap filtersQuery() const;
    [[nodiscard]] QString location() const { return m_filters.toLocation(); }
    [[nodiscard]] int activeFilterCount() const { return m_filters.activeCount(); }
    [[nodiscard]] QString viewMode() const;
    [[nodiscard]] QString selectedIdText() const { return m_filters.selectedId.value_or(QString()); }
    [[nodiscard]] QVariantMap selectedVariant() const;
    [[nodiscard]] QVariantList mapPinsVariant() const;
    [[nodiscard]] QVariantList clustersVariant() const;
    [[nodiscard]] QVariantList businessesVariant() const;
    [[nodiscard]] QVariantMap countsVariant() const;
    [[nodiscard]] QVariant totalVariant() const;
    [[nodiscard]] QVariantMap cameraVariant() const;
    [[nodiscard]] QVariantMap pendingFocusVariant() const;
    [[nodiscard]] QVariantMap myDayVariant() const { return m_myDay.toVariantMap(); }
    [[nodiscard]] QVariantList notificationsVariant() const;

    /** A business as the QML forms show it. */
    [[nodiscard]] static QVariantMap toVariant(const Business &business);

    /** Map answers applied and dropped as stale, since construction (the benchmark reads them). */
    [[nodiscard]] quint64 mapAnswersApplied() const { return m_mapAnswersApplied; }
    [[nodiscard]] quint64 mapAnswersDropped() const { return m_mapAnswersDropped; }
    /** Map, count and selection answers dropped because a newer request of their kind had started. */
    [[nodiscard]] quint64 staleAnswersDropped() const { return m_mapAnswersDropped + m_otherAnswersDropped; }

signals:
    /** Any state changed. */
    void changed();
    /** The map results or the selected business changed (also announced by changed()). */
    void resultsChanged();
    /** A map query of the newest generation ended (applied, failed or fell through to pins). */
    void mapQueryFinished();
    /** An action started from QML failed; message is the sentence for the user. */
    void actionFailed(const QString &action, const QString &message);
    void statusSaved(const QString &businessId);
    void callLogged(const QString &businessId, const QString &callLogId);
    /** The undo reached the backend: undone true when the values are back. */
    void undoFinished(bool undone);
    /**
     * A place lookup ended: details {displayName, phone, websiteUri, googleMapsUri, rating,
     * userRatingCount, businessStatus, weekdayDescriptions} ({} when no place was found), and the lookups left today.
     */
    void googleDetailsReady(const QString &businessId, const QVariantMap &details, int remaining);
    /** nextInSession passed the last entry. */
    void sessionEnded();
    /** A start (init) ended, with or without success. */
    void startFinished();

private:
    // Announces a change unless disposed.
    void notify();
    QCoro::Task<void> initNow(Filters filters);
    QCoro::Task<void> openChannels();
    void closeChannels();
    void saveViewSoon();
    QCoro::Task<void> refreshBusinesses();
    QCoro::Task<void> refreshCount();
    QCoro::Task<void> loadSelected(std::optional<QString> id);
    void replace(const QString &id, const std::function<Business(const Business &)> &f);
    void remove(const QString &id);
    void onRealtimeRow(const QJsonObject &row);
    void followList();
    void recolourPins(const QString &id, LeadStatus status);
    // Runs a QML-started task and reports its failure under the action's name.
    void runReported(const QString &action, QCoro::Task<void> task);

    std::shared_ptr<const LeadRepository> m_repository;
    Clock &m_clock;
    Scheduler &m_scheduler;

    QSet<QString> m_favoriteIds;
    std::optional<bool> m_online;
    std::optional<UndoEntry> m_lastChange;
    bool m_undoing = false;
    QList<BusinessCategory> m_categories;
    QList<Area> m_areas;
    std::optional<TeamContext> m_team;
    QStringList m_myAreaIds;
    bool m_isAppAdmin = false;
    QStringList m_teamInterests;
    QList<TeamTag> m_tags;
    QList<CallScript> m_scripts;
    QList<SessionEntry> m_session;
    int m_sessionIndex = -1;
    QHash<QString, qint64> m_counts;
    int m_agendaCount = 0;
    QJsonObject m_myDay;
    std::optional<CameraRecord> m_camera;
    std::optional<FocusRecord> m_pendingFocus;
    bool m_needsInit = false;
    Filters m_filters;
    QList<Business> m_businesses;
    QList<MapCluster> m_clusters;
    std::optional<qint64> m_total;
    bool m_loading = false;
    std::optional<QString> m_error;
    QList<AppNotification> m_notifications;
    bool m_loaded = false;

    bool m_checking = false;
    // A start is running; a second one waits for it.
    bool m_starting = false;
    Scheduler::TimerId m_connectionTimer = 0;
    bool m_hasConnectionTimer = false;
    std::optional<Bbox> m_bbox;
    QList<MapPin> m_pins;
    std::optional<Business> m_selected;
    quint64 m_mapGeneration = 0;
    // Our own changes to the held businesses (replace): a list read before one of them is stale.
    quint64 m_localEdits = 0;
    quint64 m_countGeneration = 0;
    quint64 m_selectionGeneration = 0;
    bool m_disposed = false;
    QPointer<RealtimeChannel> m_statusChannel;
    QPointer<RealtimeChannel> m_notificationsChannel;
    // Bumped by every opening and closing of the channels: an opening that waited for an earlier
    // channel's leave and finds it changed leaves the channels to the newer call.
    quint64 m_channelsGeneration = 0;
    std::optional<Scheduler::TimerId> m_boxTimer;
    std::optional<Scheduler::TimerId> m_saveViewTimer;
    // What resultsChanged last announced, by identity.
    QList<MapPin> m_announcedPins;
    QList<MapCluster> m_announcedClusters;
    QList<Business> m_announcedBusinesses;
    quint64 m_selectedVersion = 0;
    quint64 m_announcedSelectedVersion = 0;
    quint64 m_mapAnswersApplied = 0;
    quint64 m_mapAnswersDropped = 0;
    quint64 m_otherAnswersDropped = 0;
};
