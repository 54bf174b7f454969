#include "company_insights_repository.h"

#include "backend/backend_client.h"
#include "clock.h"
#include "config.h"
#include "json_read.h"
#include "record_read.h"
#include "maker_api.h"
#include "record_read.h"

#include <QJsonArray>

namespace {

struct IndustryCache
{
    std::optional<QJsonObject> file;
    std::optional<QDateTime> fetchedAt;
};

IndustryCache &industryCache()
{
    static IndustryCache cache;
    return cache;
}

QList<RelatedCompany> relatedOf(const QJsonValue &reply)
{
    QList<RelatedCompany> out;
    if (!reply.isArray())
        return out;
    const QJsonArray elements = reply.toArray();
    for (const QJsonValue &element : elements) {
        if (element.isObject())
            out.append(RelatedCompany::fromJson(element.toObject()));
    }
    return out;
}

// The statistics of a division in the decoded file.
std::optional<IndustryStats> divisionOf(const QJsonObject &file, const QString &division)
{
    const QJsonValue divisions = file.value(QLatin1String("divisions"));
    if (!divisions.isUndefined() && !divisions.isNull() && !divisions.isObject())
        throw JsonTypeError("\"divisions\": expected an object");
    const QJsonValue entry = divisions.toObject().value(division);
    if (!entry.isObject())
        return std::nullopt;
    return IndustryStats::fromJson(entry.toObject(), JsonRead::textOrNull(file, QStringLiteral("source")));
}

} // namespace

QUrl CompanyInsightsRepository::defaultStatsUrl()
{
    return MakerApi::join(QUrl(AppConfig::defaultBackendUrl()), QStringLiteral("/site-data/kad-industry-stats.json"));
}

CompanyInsightsRepository::CompanyInsightsRepository(BackendClient *client, HttpClient *http, QUrl statsUrl,
                                                     Clock *clock, std::chrono::milliseconds statsTimeout)
    : m_client(client), m_http(http), m_statsUrl(std::move(statsUrl)), m_clock(clock), m_statsTimeout(statsTimeout)
{
}

Clock &CompanyInsightsRepository::clock() const
{
    return m_clock ? *m_clock : Clock::instance();
}

void CompanyInsightsRepository::resetIndustryCache()
{
    industryCache() = {};
}

QCoro::Task<QList<RelatedCompany>> CompanyInsightsRepository::related(QString procedure, QString businessId) const
{
    return RecordRead::mapped(m_client->rpc(procedure, QJsonObject{{QStringLiteral("p_business"), businessId}}),
                              relatedOf);
}

QCoro::Task<QList<RelatedCompany>> CompanyInsightsRepository::sameAddress(QString businessId) const
{
    return related(QStringLiteral("business_same_address"), std::move(businessId));
}

QCoro::Task<QList<RelatedCompany>> CompanyInsightsRepository::similar(QString businessId) const
{
    return related(QStringLiteral("business_similar"), std::move(businessId));
}

QCoro::Task<std::optional<BusinessFinancials>> CompanyInsightsRepository::financials(QString businessId) const
{
    return RecordRead::mapped(
        m_client->rpc(QStringLiteral("business_financials"), QJsonObject{{QStringLiteral("p_business"), businessId}}),
        [](const QJsonValue &reply) -> std::optional<BusinessFinancials> {
            if (!reply.isObject())
                return std::nullopt;
            return BusinessFinancials::fromJson(reply.toObject());
        });
}

QCoro::Task<std::optional<IndustryStats>> CompanyInsightsRepository::industry(QString division) const
{
    IndustryCache &cache = industryCache();
    const QDateTime now = clock().now();
    const bool stale = !cache.file || !cache.fetchedAt
                       || cache.fetchedAt->msecsTo(now) > std::chrono::milliseconds(kStatsMaxAge).count();
    if (stale) {
        const HttpResponse response = co_await MakerApi::get(*m_client, *m_http, m_statsUrl, QueryItems(), m_statsTimeout);
        if (response.status != 200)
            co_return std::nullopt;
        cache.file = MakerApi::objectBody(response);
        cache.fetchedAt = clock().now();
    }
    co_return divisionOf(*cache.file, division);
}
