#include "icon_font_names.h"

#include <QFile>

#include <optional>

namespace {

/** Big-endian reads that answer nothing past the end, so a short or damaged file gives no names. */
struct Bytes
{
    QByteArray data;

    [[nodiscard]] bool has(qint64 at, qint64 size) const { return at >= 0 && size >= 0 && at + size <= data.size(); }
    [[nodiscard]] std::optional<quint32> u16(qint64 at) const
    {
        if (!has(at, 2))
            return std::nullopt;
        return quint32(quint8(data[at])) << 8 | quint8(data[at + 1]);
    }
    [[nodiscard]] std::optional<quint32> u32(qint64 at) const
    {
        const auto high = u16(at), low = u16(at + 2);
        if (!high || !low)
            return std::nullopt;
        return *high << 16 | *low;
    }
};

QHash<QByteArray, qint64> tables(const Bytes &font)
{
    QHash<QByteArray, qint64> found;
    const auto count = font.u16(4);
    for (quint32 i = 0; count && i < *count; ++i) {
        const qint64 record = 12 + 16 * qint64(i);
        const auto offset = font.u32(record + 8);
        if (!font.has(record, 16) || !offset)
            break;
        found.insert(font.data.mid(record, 4), *offset);
    }
    return found;
}

/** cmap: character → glyph, from the format 4 and format 12 subtables. */
QHash<char32_t, quint32> characterMap(const Bytes &font, qint64 cmap)
{
    QHash<char32_t, quint32> map;
    const auto subtables = font.u16(cmap + 2);
    for (quint32 i = 0; subtables && i < *subtables; ++i) {
        const auto offset = font.u32(cmap + 8 + 8 * qint64(i));
        if (!offset)
            break;
        const qint64 at = cmap + *offset;
        const auto format = font.u16(at);
        if (format == 4u) {
            const auto segX2 = font.u16(at + 6);
            if (!segX2)
                continue;
            const qint64 ends = at + 14, starts = ends + *segX2 + 2, deltas = starts + *segX2, ranges = deltas + *segX2;
            for (quint32 s = 0; s < *segX2 / 2; ++s) {
                const auto end = font.u16(ends + 2 * s), start = font.u16(starts + 2 * s);
                const auto delta = font.u16(deltas + 2 * s), range = font.u16(ranges + 2 * s);
                if (!end || !start || !delta || !range)
                    break;
                for (quint32 c = *start; c <= *end && c != 0xFFFF; ++c) {
                    quint32 glyph = 0;
                    if (*range == 0) {
                        glyph = (c + *delta) & 0xFFFF;
                    } else if (const auto g = font.u16(ranges + 2 * s + *range + 2 * (c - *start)); g && *g) {
                        glyph = (*g + *delta) & 0xFFFF;
                    }
                    if (glyph && !map.contains(char32_t(c)))
                        map.insert(char32_t(c), glyph);
                }
            }
        } else if (format == 12u) {
            const auto groups = font.u32(at + 12);
            for (quint32 g = 0; groups && g < *groups; ++g) {
                const auto start = font.u32(at + 16 + 12 * qint64(g)), end = font.u32(at + 20 + 12 * qint64(g));
                const auto first = font.u32(at + 24 + 12 * qint64(g));
                if (!start || !end || !first || *end < *start || *end - *start > 0x10FFFF)
                    break;
                for (quint32 c = *start; c <= *end; ++c) {
                    if (!map.contains(char32_t(c)))
                        map.insert(char32_t(c), *first + (c - *start));
                }
            }
        }
    }
    return map;
}

QList<quint32> coverage(const Bytes &font, qint64 at)
{
    QList<quint32> glyphs;
    const auto format = font.u16(at), count = font.u16(at + 2);
    if (!count)
        return glyphs;
    for (quint32 i = 0; i < *count; ++i) {
        if (format == 1u) {
            if (const auto g = font.u16(at + 4 + 2 * i))
                glyphs << *g;
        } else if (format == 2u) {
            const auto start = font.u16(at + 4 + 6 * i), end = font.u16(at + 6 + 6 * i);
            for (quint32 g = start.value_or(1); start && end && g <= *end; ++g)
                glyphs << g;
        }
    }
    return glyphs;
}

} // namespace

IconFontNames::IconFontNames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const Bytes font{file.readAll()};
    const QHash<QByteArray, qint64> where = tables(font);
    if (!where.contains("cmap") || !where.contains("GSUB"))
        return;
    const QHash<char32_t, quint32> characters = characterMap(font, where.value("cmap"));

    // The names are spelt with the font's own Latin letters, digits and "_".
    QHash<quint32, QChar> letterOf;
    for (auto it = characters.cbegin(); it != characters.cend(); ++it) {
        if (it.key() < 0x80 && !letterOf.contains(it.value()))
            letterOf.insert(it.value(), QChar(char16_t(it.key())));
    }

    // GSUB ligature substitutions (type 4, also behind type 7 extensions): letters → icon glyph.
    QHash<quint32, QStringList> namesOfGlyph;
    const qint64 gsub = where.value("GSUB");
    const auto lookupListOffset = font.u16(gsub + 8);
    if (!lookupListOffset)
        return;
    const qint64 lookups = gsub + *lookupListOffset;
    const auto lookupCount = font.u16(lookups);
    for (quint32 l = 0; lookupCount && l < *lookupCount; ++l) {
        const auto lookupOffset = font.u16(lookups + 2 + 2 * l);
        if (!lookupOffset)
            break;
        const qint64 lookup = lookups + *lookupOffset;
        const auto type = font.u16(lookup), subtableCount = font.u16(lookup + 4);
        for (quint32 s = 0; type && subtableCount && s < *subtableCount; ++s) {
            const auto subOffset = font.u16(lookup + 6 + 2 * s);
            if (!subOffset)
                break;
            qint64 sub = lookup + *subOffset;
            quint32 subType = *type;
            if (subType == 7) {
                const auto extType = font.u16(sub + 2);
                const auto extOffset = font.u32(sub + 4);
                if (!extType || !extOffset)
                    continue;
                subType = *extType;
                sub += *extOffset;
            }
            if (subType != 4)
                continue;
            const auto coverageOffset = font.u16(sub + 2), setCount = font.u16(sub + 4);
            if (!coverageOffset || !setCount)
                continue;
            const QList<quint32> firsts = coverage(font, sub + *coverageOffset);
            for (quint32 i = 0; i < *setCount && i < quint32(firsts.size()); ++i) {
                const auto setOffset = font.u16(sub + 6 + 2 * i);
                if (!setOffset)
                    break;
                const qint64 set = sub + *setOffset;
                const auto ligatureCount = font.u16(set);
                for (quint32 k = 0; ligatureCount && k < *ligatureCount; ++k) {
                    const auto ligatureOffset = font.u16(set + 2 + 2 * k);
                    if (!ligatureOffset)
                        break;
                    const qint64 ligature = set + *ligatureOffset;
                    const auto glyph = font.u16(ligature), components = font.u16(ligature + 2);
                    if (!glyph || !components || *components == 0)
                        continue;
                    QString name(letterOf.value(firsts[i], u'?'));
                    for (quint32 c = 1; c < *components; ++c)
                        name += letterOf.value(font.u16(ligature + 4 + 2 * (c - 1)).value_or(0), u'?');
                    namesOfGlyph[*glyph] << name;
                }
            }
        }
    }

    for (auto it = characters.cbegin(); it != characters.cend(); ++it) {
        if (it.key() >= 0xE000 && it.key() <= 0xF8FF && namesOfGlyph.contains(it.value()))
            m_names.insert(it.key(), namesOfGlyph.value(it.value()));
    }
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
        for (const QString &name : it.value())
            m_all.insert(name);
    }
}

QStringList IconFontNames::namesOf(char32_t codepoint) const { return m_names.value(codepoint); }

bool IconFontNames::isName(const QString &name) const { return m_all.contains(name); }
