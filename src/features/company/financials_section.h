#pragma once

#include "insight_section.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

/**
 * The financials box: the latest turnover with its growth, net profit with its margin and staff,
 * a table of up to three years, a small turnover chart against the industry's average company,
 * and the industry's statistics. Loads once; every derived figure is computed here.
 */
class FinancialsSection : public InsightSection
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool noStatements READ noStatements NOTIFY changed)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    /** [{label, value, sub, subColor}] of the headline. */
    Q_PROPERTY(QVariantList stats READ stats NOTIFY changed)
    /** The table's fiscal years, as texts. */
    Q_PROPERTY(QStringList tableYears READ tableYears NOTIFY changed)
    /** [{label, cells: [{text, negative}]}] of the metrics present in a shown year. */
    Q_PROPERTY(QVariantList tableRows READ tableRows NOTIFY changed)
    /** [{label, value, share}] turnover bars, oldest first, share of the tallest (0..1), and the average. */
    Q_PROPERTY(QVariantList chart READ chart NOTIFY changed)
    Q_PROPERTY(QString comparison READ comparison NOTIFY changed)
    Q_PROPERTY(bool hasIndustry READ hasIndustry NOTIFY changed)
    Q_PROPERTY(QString industryLine READ industryLine NOTIFY changed)
    /** [{label, value, change, up}] of the industry's indices. */
    Q_PROPERTY(QVariantList indices READ indices NOTIFY changed)
    Q_PROPERTY(QString attribution READ attribution NOTIFY changed)
    Q_PROPERTY(QString source READ source NOTIFY changed)

public:
    static constexpr int kYearsShown = 3;

    using InsightSection::InsightSection;

    /** Shows financials directly, as a load would store them. */
    void show(std::optional<BusinessFinancials> financials, std::optional<IndustryStats> industry);

    [[nodiscard]] bool shown() const { return m_financials.has_value(); }
    [[nodiscard]] bool noStatements() const { return m_financials && !m_financials->hasStatements; }
    [[nodiscard]] bool pending() const { return m_financials && m_financials->pending; }
    [[nodiscard]] QVariantList stats() const;
    [[nodiscard]] QStringList tableYears() const;
    [[nodiscard]] QVariantList tableRows() const;
    [[nodiscard]] QVariantList chart() const;
    [[nodiscard]] QString comparison() const;
    [[nodiscard]] bool hasIndustry() const { return m_industry.has_value(); }
    [[nodiscard]] QString industryLine() const;
    [[nodiscard]] QVariantList indices() const;
    [[nodiscard]] QString attribution() const;
    [[nodiscard]] QString source() const;

protected:
    void begin() override;

private:
    [[nodiscard]] std::optional<FinancialYear> latest() const;
    [[nodiscard]] std::optional<FinancialYear> previous() const;

    std::optional<BusinessFinancials> m_financials;
    std::optional<IndustryStats> m_industry;
};
