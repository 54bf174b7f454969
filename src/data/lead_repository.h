#pragma once

#include "filters.h"
#include "map_records.h"
#include "models.h"
#include "status_edit.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <stdexcept>
#include <optional>

class BackendClient;
class RealtimeChannel;
enum class LeaveStatus;

/** An operation that needs a signed-in user was called without one. */
class StateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * The gateway to the backend's lead-workflow tables and procedures. Holds nothing but the client;
 * every failure (transport, backend, or a row the reading rules reject) reaches the caller.
 */
class LeadRepository
{
public:
    explicit LeadRepository(BackendClient *client);

    static constexpr int kMapLimit = 3000;
    static constexpr int kSearchLimit = 12;
    static constexpr int kExportPage = 5000;
    static constexpr int kExportMax = 50000;
    /** Export pages asked for at once. */
    static constexpr int kExportPagesAtOnce = 4;

    // Map, list, counts, search, export
    [[nodiscard]] QCoro::Task<QList<MapPin>> pins(Bbox bbox, Filters filters, QStringList myAreaIds) const;
    [[nodiscard]] QCoro::Task<QList<MapCluster>> clusters(Bbox bbox, Filters filters, QStringList myAreaIds) const;
    [[nodiscard]] QCoro::Task<QList<Business>> inBbox(Bbox bbox, Filters filters, QStringList myAreaIds) const;
    /** Each key's count: "total", "open", "client", "rejected", "new". */
    [[nodiscard]] QCoro::Task<QHash<QString, qint64>> statusCounts(Filters filters, QStringList myAreaIds) const;
    [[nodiscard]] QCoro::Task<std::optional<Business>> businessById(QString id) const;
    /** Rows as maps: id, lat, lng, status, name, category, area, phone. */
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> searchBusinesses(QString query) const;
    /** Pages of 5000 until a short page or 50,000 rows; onProgress gets the rows read so far. */
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> exportRows(Filters filters, QStringList myAreaIds,
                                                             std::function<void(int)> onProgress) const;
    /** The pages exportRows reads, each handed to onPage (with the rows read so far) as it arrives,
     *  so a caller can use a page while the next one is read; a throw from onPage ends the reading.
     *  Gives the number of rows read. */
    using ExportPage = std::function<void(const QList<QJsonObject> &page, int rowsSoFar)>;
    [[nodiscard]] QCoro::Task<int> exportPages(Filters filters, QStringList myAreaIds, ExportPage onPage) const;
    /** The same pages read one after another, each after the last row of the one before (for a
     *  backend that cannot say where its pages start). */
    [[nodiscard]] QCoro::Task<int> exportPagesInTurn(Filters filters, QStringList myAreaIds, ExportPage onPage) const;

    // Business writes
    /** Upserts the team's row with exactly these columns; the others keep their values. */
    [[nodiscard]] QCoro::Task<void> saveStatus(QString teamId, QString businessId, OrderedRow columns) const;
    /**
     * Saves the team's row through the backend's check of the values the edit started from
     * ("save_business_status"), and gives the row as it is stored after the save. A teammate's
     * save of one of those fields meanwhile makes it fail with the conflict (StatusConflict::of).
     */
    [[nodiscard]] QCoro::Task<QJsonObject> saveStatusEdit(QString teamId, QString businessId, StatusEdit edit) const;
    /** True only when the backend put the previous values back. */
    [[nodiscard]] QCoro::Task<bool> undoChange(QString businessId, QString teamId, OrderedRow expected,
                                               OrderedRow before) const;
    /** The new call-log row's id. */
    [[nodiscard]] QCoro::Task<QString> logCall(QString teamId, QString businessId) const;
    [[nodiscard]] QCoro::Task<void> setCallOutcome(QString callLogId, QString outcomeKey,
                                                   std::optional<QString> note) const;
    [[nodiscard]] QCoro::Task<void> setBusinessTag(QString teamId, QString businessId, QString tagId, bool on) const;
    [[nodiscard]] QCoro::Task<TeamTag> createTag(QString teamId, QString name, QString color) const;
    [[nodiscard]] QCoro::Task<void> deleteTag(QString tagId) const;
    [[nodiscard]] QCoro::Task<void> setFavorite(QString businessId, bool on) const;
    [[nodiscard]] QCoro::Task<void> reportBusiness(QString teamId, QString businessId, QString kindKey,
                                                   std::optional<QString> note) const;
    [[nodiscard]] QCoro::Task<void> markDoNotCall(QString businessId, std::optional<QString> reason) const;
    [[nodiscard]] QCoro::Task<void> eraseBusiness(QString businessId, QString reason) const;
    [[nodiscard]] QCoro::Task<QList<HistoryEntry>> history(QString businessId) const;
    /** Lookups left to the user today. */
    [[nodiscard]] QCoro::Task<int> registerGoogleLookup(QString businessId) const;
    [[nodiscard]] QCoro::Task<void> saveGooglePlaceId(QString businessId, QString placeId) const;

    // ---- Team, reference data and caches; channels and notifications; the team screens ----
    // (lead_repository_team.cpp)
    static constexpr int kNotificationsLimit = 50;
    static constexpr int kAssignmentsPage = 500;

    /** The user of the client's current session, read at every call. */
    [[nodiscard]] std::optional<QString> currentUserId() const;
    /** The own (newest) membership and the team's roster; signed out it fails with StateError. */
    [[nodiscard]] QCoro::Task<TeamContext> team() const;
    /** The area tree; refreshes the "areas" cache entry and the filters' tree. */
    [[nodiscard]] QCoro::Task<QList<Area>> areas() const;
    [[nodiscard]] std::optional<QList<Area>> cachedAreas() const;
    [[nodiscard]] QCoro::Task<QList<BusinessCategory>> categories() const;
    [[nodiscard]] std::optional<QList<BusinessCategory>> cachedCategories() const;
    /** Member id (membership row) to its area ids, in the order of the rows. */
    [[nodiscard]] QCoro::Task<QHash<QString, QStringList>> assignments() const;
    /** Removes what is no longer wanted, then adds what is new; no request when nothing differs. */
    [[nodiscard]] QCoro::Task<void> setAssignments(QString memberId, QStringList wanted, QStringList current) const;
    [[nodiscard]] QCoro::Task<QStringList> teamInterests() const;
    [[nodiscard]] std::optional<QStringList> cachedInterests() const;
    [[nodiscard]] QCoro::Task<void> setTeamInterests(QStringList categoryIds) const;
    [[nodiscard]] QCoro::Task<bool> isAppAdmin() const;
    [[nodiscard]] QCoro::Task<bool> ping() const;
    [[nodiscard]] QCoro::Task<QList<CallScript>> scripts() const;
    [[nodiscard]] QCoro::Task<QList<TeamTag>> tags() const;
    [[nodiscard]] QCoro::Task<QSet<QString>> favoriteIds() const;
    [[nodiscard]] QCoro::Task<QList<Business>> favorites() const;

    /** Subscribes at once; onRow gets the new row of every change that has one (deletes do not). */
    RealtimeChannel *watchTeamStatus(const QString &teamId, std::function<void(const QJsonObject &)> onRow) const;
    /** Subscribes at once; onChange runs for every change of the user's notifications. */
    RealtimeChannel *watchNotifications(const QString &userId, std::function<void()> onChange) const;
    /** Removes the channel from the backend client; ends when the client's removal ends. */
    QCoro::Task<LeaveStatus> unwatch(RealtimeChannel *channel) const;
    [[nodiscard]] QCoro::Task<QList<AppNotification>> notifications() const;
    /** Nothing is sent for an empty list. */
    [[nodiscard]] QCoro::Task<void> markNotificationsRead(QStringList ids) const;

    [[nodiscard]] QCoro::Task<QJsonObject> myDay() const;
    [[nodiscard]] QCoro::Task<QList<AgendaItem>> todayAgenda() const;
    [[nodiscard]] QCoro::Task<void> setDailyCallGoal(int goal) const;
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> routeAppointments(QDate day) const;
    [[nodiscard]] QCoro::Task<void> saveRoute(QDate day, QString teamId, QStringList businessIds) const;
    [[nodiscard]] QCoro::Task<std::optional<QStringList>> savedRoute(QDate day, QString teamId) const;

    [[nodiscard]] QCoro::Task<QString> createInvite() const;
    [[nodiscard]] QCoro::Task<void> acceptInvite(QString code) const;
    [[nodiscard]] QCoro::Task<void> removeMember(QString memberId) const;
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> areaCoverage() const;
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> memberStats() const;

    /** Every page of 500 until a shorter one. */
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> businessAssignments() const;
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> teamQualityReports(QString teamId) const;
    [[nodiscard]] QCoro::Task<QJsonObject> businessQuality(QString businessId) const;
    [[nodiscard]] QCoro::Task<std::optional<QString>> businessAssignee(QString businessId, QString teamId) const;
    [[nodiscard]] QCoro::Task<void> setBusinessAssignee(QString businessId, std::optional<QString> userId) const;
    [[nodiscard]] QCoro::Task<void> resolveReport(QString reportId) const;

    [[nodiscard]] QCoro::Task<QList<QJsonObject>> businessSubmissions(bool pendingOnly = false) const;
    /** The new proposal's id. */
    [[nodiscard]] QCoro::Task<QString> submitBusiness(QJsonObject params) const;
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> submissionMatches(QString submissionId) const;
    /** action: "approve", "reject" or "duplicate" (then existing names the catalogue record). */
    [[nodiscard]] QCoro::Task<void> reviewSubmission(QString submissionId, QString action,
                                                     std::optional<QString> existing, std::optional<QString> note) const;

    [[nodiscard]] QCoro::Task<QList<QJsonObject>> openReports() const;
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> doNotCallList() const;
    [[nodiscard]] QCoro::Task<void> unmarkDoNotCall(QString id) const;
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> possibleDuplicates() const;
    /** action: "merge" (primary: the record that stays) or "separate" (no primary). */
    [[nodiscard]] QCoro::Task<void> reviewDuplicatePair(QString firstId, QString secondId, QString action,
                                                        std::optional<QString> primaryId) const;

    [[nodiscard]] QCoro::Task<QList<AlertSubscription>> subscriptions() const;
    /** Inserts without an id, else updates that row. */
    [[nodiscard]] QCoro::Task<void> saveSubscription(QString teamId, QStringList areaIds, QStringList categoryIds,
                                                     bool active, std::optional<QString> id) const;
    [[nodiscard]] QCoro::Task<void> deleteSubscription(QString id) const;

    /** The counts and the refused rows of one batch (at most 500 rows). */
    [[nodiscard]] QCoro::Task<QJsonObject> importCsv(QJsonArray rows) const;
    /**
     * Replaces the team's script of the category (none: the general script) in one backend
     * statement, or removes it when the text is blank; a failed save keeps the old script.
     */
    [[nodiscard]] QCoro::Task<void> saveScript(QString teamId, std::optional<QString> categoryId, QString text) const;

    /** The box parameters of a map query. */
    [[nodiscard]] static QJsonObject boxParams(const Bbox &bbox);
    /** The client the repository works over (other repositories of the same session share it); null once it is gone. */
    [[nodiscard]] BackendClient *backendClient() const;

private:
    [[nodiscard]] BackendClient &client() const;
    [[nodiscard]] QCoro::Task<QJsonArray> rowsOf(QString procedure, QJsonObject params) const;
    /** The procedure's rows, each read by T::fromRow; the first row that breaks a rule fails all. */
    template<typename T>
    [[nodiscard]] QCoro::Task<QList<T>> recordsOf(QString procedure, QJsonObject params) const
    {
        co_return RowRead::each<T>(co_await rowsOf(std::move(procedure), std::move(params)));
    }
    /** Businesses, their social links in the order the answer writes them. */
    [[nodiscard]] QCoro::Task<QList<Business>> businessesOf(QString procedure, QJsonObject params) const;

    QPointer<BackendClient> m_client;
};
