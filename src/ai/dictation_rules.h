#pragma once

#include "dictation_result.h"

#include <QDateTime>
#include <QString>

/**
 * Reads a dictated Greek call note without any AI: the note as said, the call's outcome from
 * fixed phrase lists, and a follow-up from day and time phrases ("αύριο", "την άλλη Τρίτη",
 * "σε δύο εβδομάδες", "στις 10 και μισή"). A pure function of the text and the local time.
 */
class DictationRules
{
public:
    /** The reading at the clock's current local time; never fails. */
    [[nodiscard]] static DictationResult parse(const QString &text);
    /** The reading at a given moment (taken as local time). */
    [[nodiscard]] static DictationResult parse(const QString &text, const QDateTime &now);

    /**
     * The form the phrases are looked for in: folded Greek, "," ";" "!" "?" as blanks, one blank
     * between words, number words as digits ("εικοσι πεντε" → "25"). Full stops, colons and
     * slashes stay, so "10.30", "10:30" and "5/6" survive.
     */
    [[nodiscard]] static QString workingText(const QString &text);
};
