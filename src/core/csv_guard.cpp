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

} // namespace

QString formulaSafe(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    bool fieldStart = true;
    for (const QChar c : text) {
        if (fieldStart) {
            if (c == u' ' || c == u'"' || c == QChar(0x00A0)) {
                // A reader may trim spaces, or take the quote as the start of a quoted field.
                out += c;
                continue;
            }
            if (startsFormula(c))
                out += u'\'';
            fieldStart = false;
        }
        out += c;
        if (splitsFields(c))
            fieldStart = true;
    }
    return out;
}

} // namespace CsvGuard
