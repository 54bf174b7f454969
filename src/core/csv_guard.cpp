#include "csv_guard.h"

namespace CsvGuard {

namespace {

bool startsFormula(QChar c)
{
    switch (c.unicode()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r':
        return true;
    default:
        return false;
    }
}

bool splitsFields(QChar c)
{
    switch (c.unicode()) {
    case ',': case ';': case '\t': case '\n': case '\r':
        return true;
    default:
        return false;
    }
}

// At a field's start: the spaces and opening quotes a reader may skip.
bool skippedAtStart(QChar c)
{
    return c == u' ' || c == u'"' || c == QChar(0x00A0);
}

// How many apostrophes start at `at`, and whether what follows them would run as a formula.
qsizetype apostrophesBeforeFormula(const QString &text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text.at(end) == u'\'')
        ++end;
    return end < text.size() && startsFormula(text.at(end)) ? end - at : -1;
}

} // namespace

QString formulaSafe(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    bool fieldStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (fieldStart) {
            if (skippedAtStart(c)) {
                out += c;
                continue;
            }
            // Apostrophes already there before a formula get one more, so that reading the
            // file back takes exactly one away (see `withoutGuards`).
            if (apostrophesBeforeFormula(text, i) >= 0)
                out += u'\'';
            fieldStart = false;
        }
        out += c;
        if (splitsFields(c))
            fieldStart = true;
    }
    return out;
}

QString withoutGuards(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool fieldStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (fieldStart) {
            if (skippedAtStart(c)) {
                out += c;
                continue;
            }
            fieldStart = false;
            if (apostrophesBeforeFormula(text, i) > 0)
                continue; // the guard's apostrophe
        }
        out += c;
        if (splitsFields(c))
            fieldStart = true;
    }
    return out;
}

} // namespace CsvGuard
