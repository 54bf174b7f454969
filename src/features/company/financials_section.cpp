/*
 * Turns a company's yearly figures and its industry's statistics into the texts, colours and bar
 * shares that the view reads. begin() loads the financials first and then, with the division they
 * name, the industry; show() fills the same two fields directly. The getters keep no results of
 * their own: they compute from m_financials and m_industry on each call, so changed() has to
 * follow every store. The years are read as a newest-first list, and latest(), the table and the
 * chart depend on that order.
 */
#include "financials_section.h"

#include "company_numbers.h"
#include "i18n.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *kGreen = "#22C55E";
constexpr const char *kRed = "#E5484D";

using Metric = std::optional<double> FinancialYear::*;

// Pairs a row's label with a pointer to the FinancialYear member it shows, so tableRows() can
// handle every metric in one loop.
struct MetricRow
{
    QString label;
    Metric figure;
};

// Built on each call, so the labels go through I18n::tr() at that time. The order here is the
// order of the table's rows.
QList<MetricRow> metrics()
{
    return {{I18n::tr(QStringLiteral("Κύκλος εργασιών")), &FinancialYear::turnover},
            {I18n::tr(QStringLiteral("Μικτό κέρδος")), &FinancialYear::grossProfit},
            {I18n::tr(QStringLiteral("Κέρδη προ φόρων")), &FinancialYear::profitBeforeTax},
            {I18n::tr(QStringLiteral("Κέρδη μετά φόρων")), &FinancialYear::netProfit},
            {I18n::tr(QStringLiteral("Ίδια κεφάλαια")), &FinancialYear::equity},
            {I18n::tr(QStringLiteral("Σύνολο ενεργητικού")), &FinancialYear::totalAssets}};
}

// All four keys are present in every case; an empty sub or subColor means there is nothing to add
// under the value.
QVariantMap stat(const QString &label, const QString &value, const QString &sub = {}, const QString &subColor = {})
{
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), value},
            {QStringLiteral("sub"), sub},
            {QStringLiteral("subColor"), subColor}};
}

} // namespace

void FinancialsSection::begin()
{
    if (!actions().financials)
        return;
    // The box and the actions are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is gone once
    // begin() returns.
    const auto loading = [](QPointer<FinancialsSection> self, CompanyActions a) -> QCoro::Task<void> {
        const auto financials = co_await quietly(a.financials());
        // The outer optional is empty when the load failed, the inner one when it succeeded
        // without financials. Only a failure stops here. The box is tested after the wait because
        // it may have been destroyed meanwhile.
        if (!financials || !self)
            co_return;
        self->m_financials = *financials;
        // Announced before the industry is requested, so the company's own figures do not wait for
        // the second answer.
        emit self->changed();
        const std::optional<QString> division = *financials ? (*financials)->division() : std::nullopt;
        if (!division || !a.industry)
            co_return;
        const auto industry = co_await quietly(a.industry(*division));
        if (!industry || !self)
            co_return; // without statistics the box has no industry part
        self->m_industry = *industry;
        emit self->changed();
    };
    loading(QPointer<FinancialsSection>(this), actions());
}

// Replaces both values together, so passing no industry also clears one stored earlier.
void FinancialsSection::show(std::optional<BusinessFinancials> financials, std::optional<IndustryStats> industry)
{
    m_financials = std::move(financials);
    m_industry = std::move(industry);
    emit changed();
}

std::optional<FinancialYear> FinancialsSection::latest() const
{
    if (!m_financials)
        return std::nullopt;
    // Years without a turnover are passed over: if 2024 has none and 2023 has 900000, 2023 becomes
    // the headline year. Callers rely on this and dereference the result's turnover without a
    // check.
    for (const FinancialYear &y : m_financials->years)
        if (y.turnover)
            return y;
    return std::nullopt;
}

std::optional<FinancialYear> FinancialsSection::previous() const
{
    const std::optional<FinancialYear> last = latest();
    if (!last)
        return std::nullopt;
    // Looks for the exact year before, not the next entry: when the list goes from 2023 straight
    // to 2021 the result is none, so growth is not measured across a gap.
    for (const FinancialYear &y : m_financials->years)
        if (y.fiscalYear == last->fiscalYear - 1 && y.turnover)
            return y;
    return std::nullopt;
}

QVariantList FinancialsSection::stats() const
{
    QVariantList out;
    const std::optional<FinancialYear> last = latest();
    if (!last)
        return out;
    const QString year = QString::number(last->fiscalYear);
    QString sub;
    QString subColor;
    // A previous turnover of zero or below has no meaningful growth: no sub-text at all.
    const std::optional<FinancialYear> before = previous();
    // A turnover of 1120000 after 1000000 gives a growth of 12 in green, and 900000 after 1000000
    // gives -10 in red. No change at all counts as green.
    if (const std::optional<double> growth = before ? CompanyNumbers::growth(last->turnover, before->turnover) : std::nullopt) {
        sub = CompanyNumbers::pct(*growth) + QLatin1Char(' ') + I18n::tr(QStringLiteral("έναντι")) + QLatin1Char(' ') +
              QString::number(before->fiscalYear);
        subColor = QString::fromLatin1(*growth >= 0 ? kGreen : kRed);
    }
    out.append(stat(I18n::tr(QStringLiteral("Κύκλος εργασιών")) + QLatin1Char(' ') + year, CompanyNumbers::money(*last->turnover),
                    sub, subColor));
    if (last->netProfit) {
        // Without a turnover above 0 there is no margin to show, so no sub-text.
        const std::optional<double> margin = CompanyNumbers::ratio(last->netProfit, last->turnover);
        // ratio() gives a fraction and pct() expects a percentage, hence the factor of 100: a
        // profit of 50000 on a turnover of 400000 is 0.125 and reads "+12,5%" in Greek.
        out.append(stat(I18n::tr(QStringLiteral("Κέρδη μετά φόρων")) + QLatin1Char(' ') + year,
                        CompanyNumbers::money(*last->netProfit),
                        margin ? I18n::tr(QStringLiteral("καθαρό περιθώριο")) + QLatin1Char(' ') + CompanyNumbers::pct(*margin * 100)
                               : QString(),
                        *last->netProfit < 0 ? QString::fromLatin1(kRed) : QString()));
    }
    // Staff comes from the first entry, which can be a later year than the headline turnover, and
    // its label carries no year. constFirst() needs a non-empty list; latest() having found a year
    // guarantees that.
    if (const auto &employees = m_financials->years.constFirst().employees)
        out.append(stat(I18n::tr(QStringLiteral("Προσωπικό")), CompanyNumbers::decimal(double(*employees))));
    return out;
}

QStringList FinancialsSection::tableYears() const
{
    QStringList out;
    // Takes the same leading entries as tableRows(), so headings and cells match by position.
    // mid() simply returns fewer when the list is shorter.
    if (m_financials)
        for (const FinancialYear &y : m_financials->years.mid(0, kYearsShown))
            out.append(QString::number(y.fiscalYear));
    return out;
}

QVariantList FinancialsSection::tableRows() const
{
    QVariantList out;
    if (!m_financials)
        return out;
    const QList<FinancialYear> years = m_financials->years.mid(0, kYearsShown);
    for (const MetricRow &m : metrics()) {
        // A metric missing from all the shown years gets no row, even if an older year has it.
        const bool present = std::any_of(years.begin(), years.end(), [&m](const FinancialYear &y) { return (y.*m.figure).has_value(); });
        if (!present)
            continue;
        QVariantList cells;
        for (const FinancialYear &y : years) {
            const std::optional<double> v = y.*m.figure;
            // A missing figure still takes a cell, with a dash and negative set to false, so the
            // later cells stay under their own year.
            cells.append(QVariantMap{{QStringLiteral("text"), v ? CompanyNumbers::money(*v) : CompanyNumbers::dash()},
                                     {QStringLiteral("negative"), v && *v < 0}});
        }
        out.append(QVariantMap{{QStringLiteral("label"), m.label}, {QStringLiteral("cells"), cells}});
    }
    return out;
}

QVariantList FinancialsSection::chart() const
{
    QVariantList out;
    if (!m_financials)
        return out;
    QList<QPair<QString, double>> bars;
    QList<FinancialYear> years = m_financials->years.mid(0, kYearsShown);
    std::reverse(years.begin(), years.end());
    // A year without a turnover gets no bar, so the chart can have fewer bars than the table has
    // columns.
    for (const FinancialYear &y : years)
        if (y.turnover)
            bars.append({QString::number(y.fiscalYear), *y.turnover});
    if (bars.isEmpty())
        return out;
    const std::optional<double> industryAverage = m_industry ? m_industry->averageTurnover() : std::nullopt;
    const bool hasAverage = industryAverage.has_value();
    const double average = industryAverage.value_or(0);
    // The industry average takes part in the scale. Turnovers of 200000 and 300000 with an average
    // of 400000 give a top of 400000 and shares of 0.5, 0.75 and 1.
    double top = hasAverage ? average : 0;
    for (const auto &bar : bars)
        top = std::max(top, bar.second);
    // The shares below divide by top, so without a value above zero there is no chart.
    if (top <= 0)
        return out;
    // A negative turnover is clamped to a share of 0, while its text keeps the real figure.
    for (const auto &[label, value] : bars)
        out.append(QVariantMap{{QStringLiteral("label"), label},
                               {QStringLiteral("value"), CompanyNumbers::money(value)},
                               {QStringLiteral("share"), std::clamp(value / top, 0.0, 1.0)},
                               {QStringLiteral("average"), false}});
    if (hasAverage)
        out.append(QVariantMap{{QStringLiteral("label"), I18n::tr(QStringLiteral("Μέσος όρος κλάδου"))},
                               {QStringLiteral("value"), CompanyNumbers::money(average)},
                               {QStringLiteral("share"), std::clamp(average / top, 0.0, 1.0)},
                               {QStringLiteral("average"), true}});
    return out;
}

QString FinancialsSection::comparison() const
{
    const std::optional<FinancialYear> last = latest();
    const std::optional<double> average = m_industry ? m_industry->averageTurnover() : std::nullopt;
    // An average can only come from m_industry, so past this check m_industry may be dereferenced.
    if (!last || !average)
        return {};
    // 600000 against an average of 400000 gives 1.5. An average of zero or below passes the check
    // above but gives no ratio, and the multiple is shown as a dash.
    const std::optional<double> times = CompanyNumbers::ratio(last->turnover, average);
    return I18n::trf(QStringLiteral("Μέσος τζίρος επιχείρησης του κλάδου ({0}): {1} · η επιχείρηση: {2} ({3}× τον μέσο όρο)"),
                     {m_industry->period.value_or(QString()), CompanyNumbers::money(*average),
                      CompanyNumbers::money(*last->turnover),
                      times ? CompanyNumbers::oneDecimal(*times) : CompanyNumbers::dash()});
}

QString FinancialsSection::industryLine() const
{
    if (!m_industry)
        return {};
    const IndustryStats &s = *m_industry;
    QStringList parts;
    if (s.enterprises)
        parts << CompanyNumbers::decimal(*s.enterprises) + QLatin1Char(' ') + I18n::tr(QStringLiteral("επιχειρήσεις"));
    if (s.employed)
        parts << CompanyNumbers::decimal(*s.employed) + QLatin1Char(' ') + I18n::tr(QStringLiteral("απασχολούμενοι"));
    // The figure is in millions, so 2.5 becomes 2500000 before money() picks the unit to show.
    if (s.turnoverMeur)
        parts << CompanyNumbers::money(*s.turnoverMeur * 1000000) + QLatin1Char(' ') + I18n::tr(QStringLiteral("τζίρος"));
    if (s.grossOperatingRatePct)
        parts << I18n::tr(QStringLiteral("μικτό λειτουργικό περιθώριο")) + QLatin1Char(' ') +
                     CompanyNumbers::oneDecimal(*s.grossOperatingRatePct) + QLatin1Char('%');
    QString line = parts.join(QStringLiteral(" · "));
    if (s.period && !s.period->isEmpty())
        line += QStringLiteral(" (") + *s.period + QLatin1Char(')');
    return line;
}

QVariantList FinancialsSection::indices() const
{
    QVariantList out;
    if (!m_industry)
        return out;
    for (const IndustryIndex &i : m_industry->indices) {
        QString label = i.label + QStringLiteral(" · ") + i.period;
        if (i.provisional)
            label += QStringLiteral(" (") + I18n::tr(QStringLiteral("προσωρινό")) + QLatin1Char(')');
        QString change;
        // Zero counts as a rise, with a plus sign and up set to true. A missing change leaves the
        // text empty and up false.
        if (i.yoyPct)
            change = (*i.yoyPct >= 0 ? QStringLiteral("+") : QString()) + CompanyNumbers::oneDecimal(*i.yoyPct) + QLatin1Char('%');
        out.append(QVariantMap{{QStringLiteral("label"), label},
                               {QStringLiteral("value"), CompanyNumbers::oneDecimal(i.value)},
                               {QStringLiteral("change"), change},
                               {QStringLiteral("up"), i.yoyPct && *i.yoyPct >= 0}});
    }
    return out;
}

// A record that holds no years gets no attribution.
QString FinancialsSection::attribution() const
{
    return m_financials && !m_financials->years.isEmpty() ? financialsAttribution() : QString();
}

QString FinancialsSection::source() const
{
    return m_industry ? m_industry->source.value_or(QString()) : QString();
}
