#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

/** One cell as the sheet's XML stores it. */
struct XlsxCell
{
    QString ref;    // "A1"
    QString type;   // the t attribute: "inlineStr", "s", "n", "str", …
    bool formula = false;
    QString text;   // the text with the format's _xHHHH_ escapes undone
    int style = 0;
};

/** A written workbook opened again from its bytes, read straight from its XML parts. */
class XlsxReader
{
public:
    explicit XlsxReader(const QByteArray &bytes);

    [[nodiscard]] bool isValid() const { return m_valid; }
    /** Sheet names in workbook order, and the index of the sheet that opens. */
    [[nodiscard]] QStringList sheetNames() const { return m_names; }
    [[nodiscard]] int activeSheet() const { return m_active; }
    /** Rows of cells of the sheet at index (empty cells left out, so look cells up by ref). */
    [[nodiscard]] QList<QList<XlsxCell>> rows(int sheet) const;
    /** The text of a cell by its reference ("B2"), empty when there is no such cell. */
    [[nodiscard]] QString text(int sheet, const QString &ref) const;
    /** Column widths by 0-based column of a sheet. */
    [[nodiscard]] QHash<int, double> widths(int sheet) const;
    /** The raw XML of a part ("xl/styles.xml"). */
    [[nodiscard]] QByteArray part(const QString &name) const { return m_parts.value(name); }

private:
    QHash<QString, QByteArray> m_parts;
    QStringList m_names;
    QStringList m_sheetParts;
    QStringList m_shared;
    int m_active = 0;
    bool m_valid = false;
};
