/*
 * Unpacks a workbook from memory and answers questions about its sheets by walking the XML. The
 * constructor copies all the zip parts out once and resolves sheet names, part paths and shared
 * strings; rows() and widths() then parse the sheet's part afresh on each call, and text()
 * searches what rows() returns. Lookups that find nothing give empty results instead of failing,
 * so a caller should check isValid() first.
 */
#include "xlsx_reader.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <private/qzipreader_p.h>

namespace {

// The format writes characters XML cannot hold as _xHHHH_ (and a literal "_x" as _x005F_x).
QString unescape(const QString &text)
{
    // Matches are found in the original text and replacements are not scanned again, which keeps
    // escaped literals intact: in "_x005F_x0041_" the first seven characters become "_", the rest
    // has no leading underscore to match, and the result is "_x0041_".
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        // Four hex digits fit one UTF-16 unit. A character beyond that range would take two
        // escapes, one for each half of its surrogate pair.
        out += QChar(m.captured(1).toUShort(nullptr, 16));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// The text of the element the reader stands on: every <t> inside it, joined.
QString readText(QXmlStreamReader &xml)
{
    QString text;
    // Copied, because name() is a view into the reader that does not outlast the next readNext().
    const QString endName = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("t"))
            text += xml.readElementText();
        else if (xml.isEndElement() && xml.name() == endName)
            break;
    }
    return text;
}

} // namespace

// Reads the parts in the order they depend on each other: relationships first, then the sheets
// that refer to them. Bytes that are not a readable zip leave the object empty and invalid.
XlsxReader::XlsxReader(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QZipReader zip(&buffer);
    if (zip.status() != QZipReader::NoError)
        return;
    // The contents are copied into m_parts, so the local buffer and zip reader can go when the
    // constructor ends.
    for (const QZipReader::FileInfo &info : zip.fileInfoList())
        m_parts.insert(info.filePath, zip.fileData(info.filePath));

    // Maps relationship ids to part paths; workbook.xml names its sheets by such an id and not by
    // file.
    QHash<QString, QString> targets;
    {
        QXmlStreamReader xml(m_parts.value(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship"))
                targets.insert(xml.attributes().value(QStringLiteral("Id")).toString(),
                               xml.attributes().value(QStringLiteral("Target")).toString());
        }
    }
    {
        QXmlStreamReader xml(m_parts.value(QStringLiteral("xl/workbook.xml")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("sheet")) {
                // Names and parts are appended together, so one index serves both lists. Targets
                // are taken as relative to the xl folder: "worksheets/sheet1.xml" becomes
                // "xl/worksheets/sheet1.xml".
                m_names.append(xml.attributes().value(QStringLiteral("name")).toString());
                m_sheetParts.append(QStringLiteral("xl/")
                                    + targets.value(xml.attributes().value(QStringLiteral("r:id")).toString()));
            } else if (xml.name() == QLatin1String("workbookView")) {
                // With no activeTab attribute toInt() gives 0, the first sheet, which is also the
                // format's default.
                m_active = xml.attributes().value(QStringLiteral("activeTab")).toInt();
            }
        }
    }
    {
        // Cells refer to these strings by position, so an entry with no text is still appended. A
        // workbook without this part just leaves the list empty.
        QXmlStreamReader xml(m_parts.value(QStringLiteral("xl/sharedStrings.xml")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                m_shared.append(unescape(readText(xml)));
        }
    }
    // Being valid means that at least one sheet was found, not that its contents parsed.
    m_valid = !m_names.isEmpty();
}

// Gives one list for each row element, in file order. A row left out of the XML gets no
// placeholder, so list positions match row numbers only when the sheet has no gaps. An index
// without a sheet gives an empty list.
QList<QList<XlsxCell>> XlsxReader::rows(int sheet) const
{
    QList<QList<XlsxCell>> rows;
    QXmlStreamReader xml(m_parts.value(m_sheetParts.value(sheet)));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            rows.append(QList<XlsxCell>());
        } else if (xml.name() == QLatin1String("c")) {
            XlsxCell cell;
            cell.ref = xml.attributes().value(QStringLiteral("r")).toString();
            cell.type = xml.attributes().value(QStringLiteral("t")).toString();
            cell.style = xml.attributes().value(QStringLiteral("s")).toInt();
            QString value;
            QString inlineText;
            // Reads on to the cell's own end tag, picking up what it holds, so the outer loop
            // continues with the next cell.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("f"))
                    cell.formula = true;
                else if (xml.name() == QLatin1String("v"))
                    value = xml.readElementText();
                else if (xml.name() == QLatin1String("is"))
                    inlineText = readText(xml);
            }
            // For type "s" the value is an index into the shared strings, already unescaped by the
            // constructor. Inline text is unescaped here, and other types keep their raw value.
            if (cell.type == QLatin1String("s"))
                cell.text = m_shared.value(value.toInt());
            else if (cell.type == QLatin1String("inlineStr"))
                cell.text = unescape(inlineText);
            else
                cell.text = value;
            rows.last().append(cell);
        }
    }
    return rows;
}

// Parses the whole sheet on each call, which is fine for small test workbooks but adds up inside
// loops over large ones.
QString XlsxReader::text(int sheet, const QString &ref) const
{
    for (const QList<XlsxCell> &row : rows(sheet)) {
        for (const XlsxCell &cell : row) {
            if (cell.ref == ref)
                return cell.text;
        }
    }
    return {};
}

QHash<int, double> XlsxReader::widths(int sheet) const
{
    QHash<int, double> widths;
    QXmlStreamReader xml(m_parts.value(m_sheetParts.value(sheet)));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("col")) {
            const int min = xml.attributes().value(QStringLiteral("min")).toInt();
            const int max = xml.attributes().value(QStringLiteral("max")).toInt();
            // One col element can cover a range of 1-based columns: min 2 and max 5 fill keys 1 to
            // 4. Columns the sheet does not mention stay out of the hash.
            for (int c = min; c <= max; ++c)
                widths.insert(c - 1, xml.attributes().value(QStringLiteral("width")).toDouble());
        }
    }
    return widths;
}
