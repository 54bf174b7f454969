#pragma once

#include "filters.h"
#include "map_records.h"
#include "models.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class BackendClient;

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

    // Business writes
    /** Upserts the team's row with exactly these columns; the others keep their values. */
    [[nodiscard]] QCoro::Task<void> saveStatus(QString teamId, QString businessId, OrderedRow columns) const;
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

    /** The box parameters of a map query. */
    [[nodiscard]] static QJsonObject boxParams(const Bbox &bbox);

private:
    [[nodiscard]] BackendClient &client() const;
    [[nodiscard]] QCoro::Task<QJsonArray> rowsOf(QString procedure, QJsonObject params) const;

    QPointer<BackendClient> m_client;
};
