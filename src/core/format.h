#pragma once

#include "date_time.h"

#include <QString>

/** Day/month/year without leading zeros, from the value's own calendar fields ("5/3/2024"). */
[[nodiscard]] QString formatDate(const DateTime &value);
/** formatDate of the local time, a blank and hh:mm ("5/3/2024 09:07"). */
[[nodiscard]] QString formatDateTime(const DateTime &value);
/** The backend's date form from the value's own fields: year of at least four digits, "YYYY-MM-DD". */
[[nodiscard]] QString toDbDate(const DateTime &value);

/** A count with the digit grouping of the interface language: "4.838" in Greek, "4,838" in English. */
[[nodiscard]] QString formatCount(qint64 value);
/** A number with exactly that many decimals and no grouping, in the interface language ("4,3"). */
[[nodiscard]] QString formatDecimal(double value, int decimals);
/**
 * A percentage (100 for the whole) with exactly that many decimals and no grouping, in the
 * interface language's form: "4,3%" in Greek, "4.3%" in English.
 */
[[nodiscard]] QString formatPercent(double value, int decimals = 1);

[[nodiscard]] QString formatDate(const QDateTime &value);
[[nodiscard]] QString formatDateTime(const QDateTime &value);
[[nodiscard]] QString toDbDate(const QDateTime &value);
[[nodiscard]] QString toDbDate(QDate date);
