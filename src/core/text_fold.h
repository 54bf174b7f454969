#pragma once

#include <QString>

/**
 * Accent-insensitive Greek comparison form: simple per-character lower-casing, then the accented
 * vowels and final sigma replaced by their plain letters. Does not trim.
 */
[[nodiscard]] QString foldGreek(const QString &text);

/**
 * A caption in capitals: upper-cased, with Greek capitals written without accents as Greek
 * writes them. A vowel whose accent split a pair (άι, όυ) gives its partner a diaeresis
 * (ΑΪ, ΟΫ) so the pair still reads as two sounds; dialytika stay.
 */
[[nodiscard]] QString captionCase(const QString &text);
