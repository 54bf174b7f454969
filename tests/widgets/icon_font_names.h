#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

/**
 * The icon names an icon font spells for its pictograms: the ligatures of its substitution table
 * ("phone_missed" → the glyph), read back to the private-use code points that draw the same glyph.
 * A file that cannot be read has no names.
 */
class IconFontNames
{
public:
    explicit IconFontNames(const QString &path);

    /** The names of the glyph at that code point; empty when it draws no named icon. */
    [[nodiscard]] QStringList namesOf(char32_t codepoint) const;
    /** Whether any code point of the font has that name. */
    [[nodiscard]] bool isName(const QString &name) const;
    [[nodiscard]] bool isEmpty() const { return m_names.isEmpty(); }

private:
    QHash<char32_t, QStringList> m_names;
    QSet<QString> m_all;
};
