#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

/**
 * A date-time that keeps microseconds and whether it was given as a UTC instant or as local
 * wall-clock time (QDateTime keeps milliseconds only). An invalid value stands for "no date".
 */
class DateTime
{
public:
    DateTime() = default;
    /** A QDateTime plus the microseconds below its millisecond (0..999); any non-local spec counts as UTC. */
    explicit DateTime(const QDateTime &value, int extraMicroseconds = 0);

    [[nodiscard]] static DateTime utc(QDate date, QTime time, int microsecond = -1);
    [[nodiscard]] static DateTime local(QDate date, QTime time, int microsecond = -1);
    [[nodiscard]] static DateTime fromMicrosSinceEpochUtc(qint64 micros);

    /**
     * The backend's ISO-8601 forms: a date alone (a calendar date, see dateOnly), or a date and a time separated
     * by "T" or a blank, optional seconds and fraction (down to microseconds; further digits are
     * dropped), optional "Z" or a numeric offset (a UTC instant). Anything else gives nothing.
     */
    [[nodiscard]] static std::optional<DateTime> parseIso(const QString &text);

    /**
     * A calendar date without a time of day, held from the start of that local day. Where the
     * local clock skips midnight the day starts later, yet the date and its written form stay
     * midnight's.
     */
    [[nodiscard]] static DateTime localDate(QDate date);

    [[nodiscard]] bool isValid() const { return m_value.isValid(); }
    /** Made by localDate: a date alone, written back as local midnight. */
    [[nodiscard]] bool isDateOnly() const { return m_dateOnly; }
    [[nodiscard]] bool isUtc() const { return m_value.timeSpec() != Qt::LocalTime; }
    [[nodiscard]] QDateTime toQDateTime() const { return m_value; }
    [[nodiscard]] QDate date() const { return m_value.date(); }
    [[nodiscard]] QTime time() const { return m_dateOnly ? QTime(0, 0) : m_value.time(); }
    /** Microseconds within the second, 0..999999. */
    [[nodiscard]] int microsecond() const;
    [[nodiscard]] qint64 microsSinceEpoch() const;

    [[nodiscard]] DateTime toUtc() const;
    [[nodiscard]] DateTime toLocal() const;
    [[nodiscard]] DateTime addMicros(qint64 micros) const;

    /**
     * Four-digit year, "-", month, "-", day, "T", hh:mm:ss, ".", milliseconds, three more digits when
     * the microseconds below the millisecond are not zero, and "Z" for a UTC value. A date alone
     * is written as its local midnight.
     */
    [[nodiscard]] QString toIsoString() const;

    /** Compares instants; a local and a UTC value of the same instant are equal. */
    friend bool operator==(const DateTime &a, const DateTime &b)
    {
        return a.isValid() == b.isValid() && (!a.isValid() || a.microsSinceEpoch() == b.microsSinceEpoch());
    }
    friend std::strong_ordering operator<=>(const DateTime &a, const DateTime &b)
    {
        if (a.isValid() != b.isValid())
            return a.isValid() ? std::strong_ordering::greater : std::strong_ordering::less;
        if (!a.isValid())
            return std::strong_ordering::equal;
        return a.microsSinceEpoch() <=> b.microsSinceEpoch();
    }

private:
    QDateTime m_value;
    int m_extraMicros = 0; // below the millisecond, 0..999
    bool m_dateOnly = false;
};

Q_DECLARE_METATYPE(DateTime)
