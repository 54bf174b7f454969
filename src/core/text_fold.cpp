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

} // namespace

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
