// The CSV import's reading and mapping, and the writer they must agree with: whatever table the
// writer is given reads back as the same cells (trimmed, blank rows gone, first row the header).

#include "fuzz_support.h"

#include "csv_import.h"
#include "gemi_csv.h"

namespace {

QString shown(const CsvTable &table)
{
    QString out = QStringLiteral("header: ") + table.header.join(QStringLiteral(" | "));
    for (const QStringList &row : table.rows)
        out += QStringLiteral("\nrow: ") + row.join(QStringLiteral(" | "));
    return out;
}

/** The table the reader must give back for these cells. */
CsvTable expectedOf(const QList<QStringList> &lines)
{
    QList<QStringList> kept;
    for (const QStringList &line : lines) {
        QStringList cells;
        bool hasText = false;
        for (const QString &cell : line) {
            cells.append(cell.trimmed());
            hasText = hasText || !cells.last().isEmpty();
        }
        if (hasText)
            kept.append(cells);
    }
    CsvTable table;
    if (!kept.isEmpty()) {
        table.header = kept.takeFirst();
        table.rows = kept;
    }
    return table;
}

void roundTrip(const QList<QStringList> &lines)
{
    if (lines.isEmpty())
        return;
    const QByteArray written = formatCsv(lines.first(), lines.mid(1));
    const CsvTable back = parseCsv(decodeCsvBytes(written));
    const CsvTable expected = expectedOf(lines);
    if (back != expected)
        fuzz::fail("formatCsv then parseCsv changed the table",
                   QStringLiteral("written: ") + QString::fromUtf8(written.toPercentEncoding(" ;,\"")) + u'\n'
                       + QStringLiteral("expected ") + shown(expected) + QStringLiteral("\nread ") + shown(back));
}

/** Cells split at the unit separator (0x1F) and rows at the record separator (0x1E). */
QList<QStringList> cellsOf(const QString &text)
{
    QList<QStringList> lines;
    for (const QString &line : text.split(QChar(0x1E)))
        lines.append(line.split(QChar(0x1F)));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray raw = fuzz::bytes(data, size);

    // The import page's path: decode, look for problems, parse, map, build the records.
    const QString text = decodeCsvBytes(raw);
    (void)textProblem(text);
    const CsvTable table = parseCsv(text);
    (void)tableProblem(table);
    const CsvMapping mapping = guessMapping(table.header);
    for (const auto &[field, column] : mapping.entries())
        fuzz::check(column >= 0 && column < table.header.size(), "a mapped column outside the header");
    const QList<QJsonObject> records = buildRows(table, mapping, QStringLiteral("default"));
    fuzz::check(records.size() == table.rows.size(), "one record per data row");

    // What the reader made must survive the writer (the rejected-rows file is made so), and so
    // must any cells at all.
    QList<QStringList> parsed{table.header};
    parsed.append(table.rows);
    if (!table.isEmpty())
        roundTrip(parsed);
    roundTrip(cellsOf(QString::fromUtf8(raw)));

    // The leads file's cells: one line each, and never read by a spreadsheet as a formula.
    const QStringList leadCells = cellsOf(QString::fromUtf8(raw)).first();
    for (const QString &value : leadCells) {
        const QString cell = gemiCsvCell(value);
        fuzz::check(!cell.contains(u'\n') && !cell.contains(u'\r'), "a leads cell over two lines", cell);
        const QString shownText = cell.startsWith(u'"') ? cell.mid(1) : cell;
        fuzz::check(shownText.isEmpty() || !QStringLiteral("=+-@\t").contains(shownText.front()),
                    "a leads cell that reads as a formula", cell);
    }
    return 0;
}
