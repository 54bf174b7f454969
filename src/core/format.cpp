#include "format.h"

#include "i18n.h"

#include <QLocale>

#include <cmath>

namespace {

QLocale interfaceLocale()
{
    QLocale locale = I18n::isEnglish() ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                       : QLocale(QLocale::Greek, QLocale::Greece);
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale;
}

QString dayMonthYear(QDate date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

} // namespace

QString formatCount(qint64 value)
{
    return interfaceLocale().toString(value);
}

QString formatDecimal(double value, int decimals)
{
    QLocale locale = interfaceLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounded here, so that -0.04 reads "0,0" and not "-0,0".
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0;
    return locale.toString(rounded, 'f', decimals);
}

QString formatPercent(double value, int decimals)
{
    return formatDecimal(value, decimals) + QLatin1Char('%');
}

QString formatDate(const DateTime &value) { return value.isValid() ? dayMonthYear(value.date()) : QString(); }

QString formatDateTime(const DateTime &value)
{
    if (!value.isValid())
        return QString();
    const DateTime local = value.toLocal();
    const QTime time = local.time();
    return dayMonthYear(local.date()) + QStringLiteral(" %1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString toDbDate(const DateTime &value) { return value.isValid() ? toDbDate(value.date()) : QString(); }

QString toDbDate(QDate date)
{
    if (!date.isValid())
        return QString();
    const int year = date.year();
    const QString yearText = year < 0 ? QStringLiteral("-%1").arg(-year, 4, 10, QLatin1Char('0'))
                                      : QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3").arg(yearText).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString formatDate(const QDateTime &value) { return formatDate(DateTime(value)); }
QString formatDateTime(const QDateTime &value) { return formatDateTime(DateTime(value)); }
QString toDbDate(const QDateTime &value) { return toDbDate(DateTime(value)); }
