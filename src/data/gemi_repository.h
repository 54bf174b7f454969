#pragma once

#include "gemi_records.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class BackendClient;

/**
 * The registry's procedures and the team's radars. Holds only the backend client; every failure
 * (transport, backend, or an answer the reading rules reject) reaches the caller.
 */
class GemiRepository
{
public:
    static constexpr int kLeadLimit = 1000;

    struct LeadQuery
    {
        bool favorites = false;
        QString query;
        std::optional<QString> radarId;
        std::optional<GemiLeadStatus> status;
    };

    struct RadarFields
    {
        bool active = true;
        std::optional<QString> id; ///< none for a new radar
        QStringList kad;
        QStringList legalTypes;
        QString name;
        QStringList prefectures;
    };

    explicit GemiRepository(BackendClient *client);

    /** The business's linked registry record, or none. */
    [[nodiscard]] QCoro::Task<std::optional<BusinessGemi>> forBusiness(QString businessId) const;
    [[nodiscard]] QCoro::Task<QList<GemiSuggestion>> suggestions(QString businessId) const;
    /** Links the business to the company (confirm) or rejects the candidate. */
    [[nodiscard]] QCoro::Task<void> decide(QString businessId, qint64 arGemi, bool confirm) const;
    [[nodiscard]] QCoro::Task<QList<GemiLead>> leads(LeadQuery query) const;
    /** The team's radars, newest first. */
    [[nodiscard]] QCoro::Task<QList<GemiRadar>> radars() const;
    /** The number of companies the radar found at once. */
    [[nodiscard]] QCoro::Task<int> saveRadar(RadarFields radar) const;
    [[nodiscard]] QCoro::Task<void> deleteRadar(QString radarId) const;
    /** A status or note left as none is not changed. */
    [[nodiscard]] QCoro::Task<void> updateLead(qint64 arGemi, bool favorite, std::optional<GemiLeadStatus> status,
                                               std::optional<QString> note) const;
    /** The form's lists, with the descriptions of the given activity codes. */
    [[nodiscard]] QCoro::Task<GemiOptions> options(QStringList kad) const;
    /** Activity codes and descriptions matching the text. */
    [[nodiscard]] QCoro::Task<QList<QPair<QString, QString>>> searchActivities(QString query) const;
    [[nodiscard]] QCoro::Task<bool> digestEnabled() const;
    [[nodiscard]] QCoro::Task<void> setDigest(bool enabled) const;

private:
    BackendClient *m_client;
};
