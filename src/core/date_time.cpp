#include "date_time.h"

#include <QRegularExpression>

#include <algorithm>

DateTime::DateTime(const QDateTime &value, int extraMicroseconds)
    : m_value(value)
    , m_extraMicros(value.isValid() ? std::clamp(extraMicroseconds, 0, 999) : 0)
{
    if (m_value.isValid() && m_value.timeSpec() != Qt::LocalTime && m_value.timeSpec() != Qt::UTC)
        m_value = m_value.toUTC();
}

namespace {

DateTime make(QDate date, QTime time, int microsecond, Qt::TimeSpec spec)
{
    if (!date.isValid() || !time.isValid())
        return {};
    int extra = 0;
    if (microsecond >= 0) {
        time = QTime(time.hour(), time.minute(), time.second(), microsecond / 1000);
        extra = microsecond % 1000;
    }
    return DateTime(QDateTime(date, time, spec), extra);
}

} // namespace

DateTime DateTime::utc(QDate date, QTime time, int microsecond) { return make(date, time, microsecond, Qt::UTC); }

DateTime DateTime::local(QDate date, QTime time, int microsecond)
{
    return make(date, time, microsecond, Qt::LocalTime);
}

DateTime DateTime::localDate(QDate date)
{
    if (!date.isValid())
        return {};
    // startOfDay finds the first moment of the day even where midnight does not exist locally.
    DateTime value(date.startOfDay(Qt::LocalTime));
    value.m_dateOnly = value.isValid();
    return value;
}

DateTime DateTime::fromMicrosSinceEpochUtc(qint64 micros)
{
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return DateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), int(micros - ms * 1000));
}

int DateTime::microsecond() const
{
    return isValid() ? m_value.time().msec() * 1000 + m_extraMicros : 0;
}

qint64 DateTime::microsSinceEpoch() const
{
    return isValid() ? m_value.toMSecsSinceEpoch() * 1000 + m_extraMicros : 0;
}

DateTime DateTime::toUtc() const { return isValid() ? DateTime(m_value.toUTC(), m_extraMicros) : DateTime(); }

DateTime DateTime::toLocal() const
{
    return isValid() ? DateTime(m_value.toLocalTime(), m_extraMicros) : DateTime();
}

DateTime DateTime::addMicros(qint64 micros) const
{
    if (!isValid())
        return {};
    const qint64 total = m_extraMicros + micros;
    qint64 ms = total / 1000;
    qint64 rest = total % 1000;
    if (rest < 0) {
        rest += 1000;
        --ms;
    }
    return DateTime(m_value.addMSecs(ms), int(rest));
}

std::optional<DateTime> DateTime::parseIso(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (m.captured(4).isEmpty())
        return localDate(date);
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return std::nullopt;
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return make(date, time, micros, Qt::LocalTime);
    DateTime value = make(date, time, micros, Qt::UTC);
    if (zone.compare(u"Z", Qt::CaseInsensitive) == 0)
        return value;
    const int sign = zone.at(0) == u'-' ? -1 : 1;
    const QString digits = zone.mid(1).remove(u':');
    const int offsetHours = QStringView(digits).left(2).toInt();
    const int offsetMinutes = digits.size() > 2 ? QStringView(digits).mid(2, 2).toInt() : 0;
    if (offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    // The wall time was at the offset: the instant is that much earlier (east) or later (west).
    return value.addMicros(-qint64(sign) * (offsetHours * 3600 + offsetMinutes * 60) * 1000000);
}

QString DateTime::toIsoString() const
{
    if (!isValid())
        return QString();
    const QDate d = m_value.date();
    const QTime t = m_dateOnly ? QTime(0, 0) : m_value.time();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(d.year(), 4, 10, QLatin1Char('0'))
                       .arg(d.month(), 2, 10, QLatin1Char('0'))
                       .arg(d.day(), 2, 10, QLatin1Char('0'))
                       .arg(t.hour(), 2, 10, QLatin1Char('0'))
                       .arg(t.minute(), 2, 10, QLatin1Char('0'))
                       .arg(t.second(), 2, 10, QLatin1Char('0'))
                       .arg(t.msec(), 3, 10, QLatin1Char('0'));
    if (m_extraMicros != 0)
        text += QStringLiteral("%1").arg(m_extraMicros, 3, 10, QLatin1Char('0'));
    if (isUtc())
        text += u'Z';
    return text;
}
