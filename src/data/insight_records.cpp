#include "insight_records.h"

#include "config.h"
#include "i18n.h"
#include "json_read.h"
#include "record_read.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>

std::optional<QUrl> RelatedCompany::pageUri() const
{
    static const QRegularExpression nineDigits(QStringLiteral("^[0-9]{9}$"));
    if (!afm || !nineDigits.match(*afm).hasMatch())
        return std::nullopt;
    QUrl url(AppConfig::website());
    url.setScheme(QStringLiteral("https"));
    url.setPath(QStringLiteral("/etaireia/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("afm"), *afm);
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

RelatedCompany RelatedCompany::fromJson(const QJsonObject &json)
{
    RelatedCompany c;
    c.name = RecordRead::textFormOr(json, QStringLiteral("name"), QString());
    c.legalType = JsonRead::textOrNull(json, QStringLiteral("legal_type"));
    c.city = JsonRead::textOrNull(json, QStringLiteral("city"));
    c.turnover = RecordRead::decimal(json, QStringLiteral("turnover"));
    c.businessId = JsonRead::textOrNull(json, QStringLiteral("business_id"));
    c.afm = JsonRead::textOrNull(json, QStringLiteral("afm"));
    c.similarity = RecordRead::wholeOrNull(json, QStringLiteral("similarity"));
    return c;
}

FinancialYear FinancialYear::fromJson(const QJsonObject &json)
{
    FinancialYear y;
    y.fiscalYear = int(RecordRead::requiredWhole(json, QStringLiteral("fiscal_year")));
    y.turnover = RecordRead::decimal(json, QStringLiteral("turnover"));
    y.grossProfit = RecordRead::decimal(json, QStringLiteral("gross_profit"));
    y.profitBeforeTax = RecordRead::decimal(json, QStringLiteral("profit_before_tax"));
    y.netProfit = RecordRead::decimal(json, QStringLiteral("net_profit"));
    y.equity = RecordRead::decimal(json, QStringLiteral("equity"));
    y.totalAssets = RecordRead::decimal(json, QStringLiteral("total_assets"));
    y.employees = RecordRead::wholeOrNull(json, QStringLiteral("employees"));
    return y;
}

std::optional<QString> BusinessFinancials::division() const
{
    if (!mainKad || mainKad->size() < 2)
        return std::nullopt;
    return mainKad->left(2);
}

BusinessFinancials BusinessFinancials::fromJson(const QJsonObject &json)
{
    BusinessFinancials f;
    f.hasStatements = RecordRead::isTrue(json, QStringLiteral("has_statements"));
    f.pending = RecordRead::isTrue(json, QStringLiteral("pending"));
    for (const QJsonObject &year : RecordRead::objects(json, QStringLiteral("years"))) {
        const QJsonValue fiscal = year.value(QLatin1String("fiscal_year"));
        if (!fiscal.isUndefined() && !fiscal.isNull())
            f.years.append(FinancialYear::fromJson(year));
    }
    f.mainKad = JsonRead::textOrNull(json, QStringLiteral("main_kad"));
    (void)JsonRead::textOrNull(json, QStringLiteral("source")); // must be text when present; not kept
    return f;
}

IndustryIndex IndustryIndex::fromJson(const QJsonObject &json)
{
    IndustryIndex i;
    i.label = RecordRead::textFormOr(json, QStringLiteral("label"), QString());
    i.period = RecordRead::textFormOr(json, QStringLiteral("period"), QString());
    i.value = JsonRead::requiredNumber(json, QStringLiteral("value"));
    i.yoyPct = JsonRead::numberOrNull(json, QStringLiteral("yoy_pct"));
    i.provisional = RecordRead::isTrue(json, QStringLiteral("provisional"));
    return i;
}

std::optional<double> IndustryStats::averageTurnover() const
{
    if (!turnoverMeur || !enterprises || *enterprises <= 0)
        return std::nullopt;
    return *turnoverMeur * 1000000.0 / *enterprises;
}

IndustryStats IndustryStats::fromJson(const QJsonObject &division, const std::optional<QString> &source)
{
    IndustryStats s;
    if (const std::optional<QJsonObject> year = JsonRead::object(division, QStringLiteral("year"))) {
        s.period = JsonRead::textOrNull(*year, QStringLiteral("period"));
        s.enterprises = JsonRead::numberOrNull(*year, QStringLiteral("enterprises"));
        s.employed = JsonRead::numberOrNull(*year, QStringLiteral("employed"));
        s.turnoverMeur = JsonRead::numberOrNull(*year, QStringLiteral("turnover_meur"));
        s.grossOperatingRatePct = JsonRead::numberOrNull(*year, QStringLiteral("gross_operating_rate_pct"));
    }
    for (const QJsonObject &index : RecordRead::objects(division, QStringLiteral("indices"))) {
        const QJsonValue value = index.value(QLatin1String("value"));
        if (!value.isUndefined() && !value.isNull())
            s.indices.append(IndustryIndex::fromJson(index));
    }
    s.source = source;
    return s;
}

QString financialsAttribution()
{
    // clang-format off
    return I18n::tr(QStringLiteral("Πηγή: οικονομικές καταστάσεις στο ΓΕΜΗ (ODC-BY 1.0)· τα ποσά διαβάζονται αυτόματα από τα έγγραφα και ενδέχεται να έχουν λάθη."));
    // clang-format on
}
