#pragma once

#include "insight_records.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class BackendClient;
class Clock;
class HttpClient;

/**
 * Statements, related companies and industry statistics of a business's registry company. The
 * statistics file is fetched over HTTP and kept for 12 hours in statics shared by every instance.
 */
class CompanyInsightsRepository
{
public:
    static constexpr std::chrono::milliseconds kStatsTimeout{30000};
    static constexpr std::chrono::hours kStatsMaxAge{12};

    /** The statistics file on the maker's API host (the built-in backend host, not the "server" preference). */
    [[nodiscard]] static QUrl defaultStatsUrl();

    /** statsUrl: where the statistics file is read; clock: none for the process-wide clock. */
    CompanyInsightsRepository(BackendClient *client, HttpClient *http, QUrl statsUrl = defaultStatsUrl(),
                              Clock *clock = nullptr, std::chrono::milliseconds statsTimeout = kStatsTimeout);

    [[nodiscard]] QCoro::Task<QList<RelatedCompany>> sameAddress(QString businessId) const;
    [[nodiscard]] QCoro::Task<QList<RelatedCompany>> similar(QString businessId) const;
    [[nodiscard]] QCoro::Task<std::optional<BusinessFinancials>> financials(QString businessId) const;
    /** The statistics of the two-character activity division; none when the file or the division is missing. */
    [[nodiscard]] QCoro::Task<std::optional<IndustryStats>> industry(QString division) const;

    /** Forgets the cached statistics file. */
    static void resetIndustryCache();

private:
    [[nodiscard]] QCoro::Task<QList<RelatedCompany>> related(QString procedure, QString businessId) const;
    [[nodiscard]] Clock &clock() const;

    BackendClient *m_client;
    HttpClient *m_http;
    QUrl m_statsUrl;
    Clock *m_clock;
    std::chrono::milliseconds m_statsTimeout;
};
