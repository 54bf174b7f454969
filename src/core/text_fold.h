#pragma once

#include <QString>

/**
 * Accent-insensitive Greek comparison form: simple per-character lower-casing, then the accented
 * vowels and final sigma replaced by their plain letters. Does not trim.
 */
[[nodiscard]] QString foldGreek(const QString &text);
