#include "company_numbers.h"

#include "i18n.h"

#include <QLocale>

#include <cmath>

namespace CompanyNumbers {
namespace {

QLocale locale()
{
    QLocale l(I18n::isEnglish() ? QLocale::English : QLocale::Greek,
              I18n::isEnglish() ? QLocale::UnitedKingdom : QLocale::Greece);
    l.setNumberOptions(QLocale::DefaultNumberOptions);
    return l;
}

QString plainMinus(QString text)
{
    // Some locales write U+2212; the boxes show the ASCII minus everywhere.
    return text.replace(QChar(0x2212), QLatin1Char('-'));
}

/** Rounds halves away from zero at the given decimals, so -0.05 and 0.05 mirror each other. */
double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(value * scale) / scale;
    return r == 0 ? 0.0 : r; // no "-0"
}

} // namespace

QString decimal(double value)
{
    if (!std::isfinite(value))
        return dash();
    QString text = locale().toString(rounded(value, 3), 'f', 3);
    const QChar point = locale().decimalPoint().at(0);
    if (const int at = text.lastIndexOf(point); at >= 0) {
        int end = text.size();
        while (end > at + 1 && text.at(end - 1) == QLatin1Char('0'))
            --end;
        if (end == at + 1)
            end = at;
        text.truncate(end);
    }
    return plainMinus(text);
}

QString oneDecimal(double value)
{
    if (!std::isfinite(value))
        return dash();
    QLocale l = locale();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return plainMinus(l.toString(rounded(value, 1), 'f', 1));
}

QString oneDecimalGrouped(double value)
{
    if (!std::isfinite(value))
        return dash();
    return plainMinus(locale().toString(rounded(value, 1), 'f', 1));
}

QString euros(double value)
{
    return decimal(value) + QStringLiteral(" €");
}

QString amount(const std::optional<QString> &currency, double value)
{
    const QString code = currency && !currency->trimmed().isEmpty() ? currency->trimmed().toUpper() : QStringLiteral("EUR");
    return decimal(value) + QLatin1Char(' ') + (code == QLatin1String("EUR") ? QStringLiteral("€") : code);
}

QString money(double value)
{
    if (!std::isfinite(value))
        return dash();
    const double a = std::fabs(value);
    if (a >= 1000000)
        return oneDecimalGrouped(value / 1000000) + QLatin1Char(' ') + I18n::tr(QStringLiteral("εκ. €"));
    if (a >= 1000)
        return decimal(rounded(value / 1000, 0)) + QLatin1Char(' ') + I18n::tr(QStringLiteral("χιλ. €"));
    return decimal(rounded(value, 0)) + QStringLiteral(" €");
}

QString pct(double value)
{
    if (!std::isfinite(value))
        return dash();
    const double r = rounded(value, 1);
    return (r >= 0 ? QStringLiteral("+") : QString()) + oneDecimal(r) + QLatin1Char('%');
}

QString pctOrDash(const std::optional<double> &value)
{
    return value ? pct(*value) : dash();
}

std::optional<double> ratio(const std::optional<double> &part, const std::optional<double> &base)
{
    if (!part || !base || !std::isfinite(*part) || !std::isfinite(*base) || *base <= 0)
        return std::nullopt;
    return *part / *base;
}

std::optional<double> growth(const std::optional<double> &latest, const std::optional<double> &previous)
{
    const std::optional<double> r = ratio(latest, previous);
    if (!r)
        return std::nullopt;
    return (*r - 1) * 100;
}

QString dash()
{
    return QStringLiteral("—");
}

} // namespace CompanyNumbers
