#pragma once

#include <QString>

#include <optional>

/** What the deal's value field holds: nothing, an amount, or text that is not one. */
struct DealValueInput
{
    enum class Kind { empty, amount, invalid };
    Kind kind = Kind::empty;
    double amount = 0;

    /**
     * Reads an amount in euro as sellers type it: "€" and blanks (also no-break ones) dropped;
     * "," is the decimal mark and "." groups thousands ("1.234,56", "1234,5", "1 234", "1.500"
     * is fifteen hundred); a lone "." followed by other than three digits is a decimal point
     * ("12.5"). Negative amounts, misplaced group marks and any other text are invalid.
     */
    [[nodiscard]] static DealValueInput parse(const QString &text);
    /** The field's text for a stored value, as parse() reads it: thousands grouped by ".", two decimals after "," unless whole. */
    [[nodiscard]] static QString fieldText(std::optional<double> value);
};
