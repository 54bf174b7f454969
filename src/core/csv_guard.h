#pragma once

#include <QString>

namespace CsvGuard {

/**
 * A cell's text made safe from spreadsheets that run formulas: wherever a reader might start a
 * field — the cell's start, and after every ",", ";", tab or line break, whichever separator it
 * guesses — a leading "=", "+", "-", "@", tab or carriage return (after any spaces or opening
 * double quotes, and any apostrophes) gets an apostrophe before it, so the field reads as text. Everything else is
 * left as it is; quoting the cell for the file's own separator is the writer's part.
 */
[[nodiscard]] QString formulaSafe(const QString &text);
/**
 * What `formulaSafe` was given: one apostrophe less wherever a field would start with
 * apostrophes and then a formula sign. A reader of such files (the import reads its own file of
 * rows not imported) gets back the cells as they were; in other files such an apostrophe is the
 * spreadsheets' mark of a text cell, which they never show either.
 */
[[nodiscard]] QString withoutGuards(const QString &text);

} // namespace CsvGuard
