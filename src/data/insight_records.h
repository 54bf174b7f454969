#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

/** A company related to a business: at the same address, or of the same line of business. */
struct RelatedCompany
{
    QString name;
    std::optional<QString> legalType;
    std::optional<QString> city;
    std::optional<double> turnover;
    std::optional<QString> businessId; ///< the catalogue business of this company, when there is one
    std::optional<QString> afm;
    std::optional<qint64> similarity;

    /** The company's page on the maker's web site for a nine-digit VAT number, else none. */
    [[nodiscard]] std::optional<QUrl> pageUri() const;
    [[nodiscard]] static RelatedCompany fromJson(const QJsonObject &json);
};

/** One fiscal year of filed statements; amounts in euros. */
struct FinancialYear
{
    int fiscalYear = 0;
    std::optional<double> turnover;
    std::optional<double> grossProfit;
    std::optional<double> profitBeforeTax;
    std::optional<double> netProfit;
    std::optional<double> equity;
    std::optional<double> totalAssets;
    std::optional<qint64> employees;

    [[nodiscard]] static FinancialYear fromJson(const QJsonObject &json);
};

struct BusinessFinancials
{
    bool hasStatements = false;
    bool pending = false; ///< the statements are still being read
    QList<FinancialYear> years;
    std::optional<QString> mainKad;

    /** The activity division: the first two characters of the main activity code. */
    [[nodiscard]] std::optional<QString> division() const;
    [[nodiscard]] static BusinessFinancials fromJson(const QJsonObject &json);
};

struct IndustryIndex
{
    QString label;
    QString period;
    double value = 0;
    std::optional<double> yoyPct;
    bool provisional = false;

    [[nodiscard]] static IndustryIndex fromJson(const QJsonObject &json);
};

/** Statistics of one activity division. */
struct IndustryStats
{
    std::optional<QString> period;
    std::optional<double> enterprises;
    std::optional<double> employed;
    std::optional<double> turnoverMeur;
    std::optional<double> grossOperatingRatePct;
    QList<IndustryIndex> indices;
    std::optional<QString> source;

    /** Euros of turnover per enterprise, when both figures are known and there are enterprises. */
    [[nodiscard]] std::optional<double> averageTurnover() const;
    [[nodiscard]] static IndustryStats fromJson(const QJsonObject &division, const std::optional<QString> &source);
};

/** The source line under the financial box. */
[[nodiscard]] QString financialsAttribution();
