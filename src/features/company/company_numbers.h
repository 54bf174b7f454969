#pragma once

#include <QString>

#include <optional>

/**
 * The number texts of the company boxes, in the interface's locale ("el" or "en"). Every ratio
 * and growth figure goes through ratio() or growth(), which give none for a zero, missing or
 * negative base, so a box shows "—" instead of an infinite or sign-flipped figure.
 */
namespace CompanyNumbers {

/** Digit grouping, at most three decimals, no trailing zeros. */
[[nodiscard]] QString decimal(double value);
/** decimal() with exactly one decimal and no grouping ("0.0"). */
[[nodiscard]] QString oneDecimal(double value);
/** decimal() with exactly one decimal and grouping ("#,##0.0"). */
[[nodiscard]] QString oneDecimalGrouped(double value);
/** decimal(), a space and "€". */
[[nodiscard]] QString euros(double value);
/** decimal(), a space and "€" for EUR (also when the code is absent), else the upper-cased code. */
[[nodiscard]] QString amount(const std::optional<QString> &currency, double value);
/** Euros in millions ("2,3 εκ. €"), thousands ("46 χιλ. €") or units ("-740 €"). */
[[nodiscard]] QString money(double value);
/** "+12,3%"; a negative value keeps its own minus sign. */
[[nodiscard]] QString pct(double value);
/** pct() of the value, or "—" without one. */
[[nodiscard]] QString pctOrDash(const std::optional<double> &value);

/** part ÷ base, none when either is missing or the base is not greater than zero. */
[[nodiscard]] std::optional<double> ratio(const std::optional<double> &part, const std::optional<double> &base);
/** (latest ÷ previous − 1) × 100, none under the same rule as ratio(). */
[[nodiscard]] std::optional<double> growth(const std::optional<double> &latest, const std::optional<double> &previous);

/** The dash shown for a figure that cannot be computed. */
[[nodiscard]] QString dash();

} // namespace CompanyNumbers
