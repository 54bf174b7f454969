#include "text_fold.h"

#include <QList>

namespace {

char32_t foldChar(char32_t c)
{
    switch (c) {
    case 0x03AC: return 0x03B1; // ά
    case 0x03AD: return 0x03B5; // έ
    case 0x03AE: return 0x03B7; // ή
    case 0x03AF: // ί
    case 0x03CA: // ϊ
    case 0x0390: return 0x03B9; // ΐ
    case 0x03CC: return 0x03BF; // ό
    case 0x03CD: // ύ
    case 0x03CB: // ϋ
    case 0x03B0: return 0x03C5; // ΰ
    case 0x03CE: return 0x03C9; // ώ
    case 0x03C2: return 0x03C3; // ς
    default: return c;
    }
}

// An accented small vowel's capital without its accent, or 0 when c is none.
char32_t plainCapital(char32_t c)
{
    switch (c) {
    case 0x03AC: return 0x0391; // ά
    case 0x03AD: return 0x0395; // έ
    case 0x03AE: return 0x0397; // ή
    case 0x03AF: return 0x0399; // ί
    case 0x03CC: return 0x039F; // ό
    case 0x03CD: return 0x03A5; // ύ
    case 0x03CE: return 0x03A9; // ώ
    case 0x0390: return 0x03AA; // ΐ
    case 0x03B0: return 0x03AB; // ΰ
    case 0x0386: return 0x0391; // Ά
    case 0x0388: return 0x0395; // Έ
    case 0x0389: return 0x0397; // Ή
    case 0x038A: return 0x0399; // Ί
    case 0x038C: return 0x039F; // Ό
    case 0x038E: return 0x03A5; // Ύ
    case 0x038F: return 0x03A9; // Ώ
    default: return 0;
    }
}

void appendCodePoint(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

} // namespace

QString captionCase(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points.at(i);
        const char32_t plain = plainCapital(c);
        if (!plain) {
            // QString's own upper-casing: ß becomes SS and the like.
            out.append(QString::fromUcs4(&c, 1).toUpper());
            continue;
        }
        appendCodePoint(out, plain);
        // α, ε, ο, υ with the accent before an unaccented ι or υ: the two are said apart.
        const bool opensPair = plain == 0x0391 || plain == 0x0395 || plain == 0x039F || plain == 0x03A5;
        if (opensPair && i + 1 < points.size()) {
            const char32_t next = QChar::toLower(points.at(i + 1));
            if (next == 0x03B9 || (next == 0x03C5 && plain != 0x03A5)) {
                appendCodePoint(out, next == 0x03B9 ? 0x03AA : 0x03AB);
                ++i;
            }
        }
    }
    return out;
}

QString foldGreek(const QString &text)
{
    QString folded;
    folded.reserve(text.size());
    // Per code point, so characters outside the BMP keep their surrogate pairs intact.
    for (const char32_t c : text.toUcs4()) {
        const char32_t lower = QChar::toLower(c);
        const char32_t result = foldChar(lower);
        if (QChar::requiresSurrogates(result)) {
            folded.append(QChar(QChar::highSurrogate(result)));
            folded.append(QChar(QChar::lowSurrogate(result)));
        } else {
            folded.append(QChar(char16_t(result)));
        }
    }
    return folded;
}
