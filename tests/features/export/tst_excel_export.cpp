/*
 * Tests the Excel export from single cell texts up to whole workbooks, by building files in memory
 * and reading them back. JSON rows go through buildWorkbook(), or page by page through
 * ExportWorkbook, and the resulting bytes are opened with XlsxReader, which looks at the XML
 * itself. Expected texts are Greek, because cleanup() puts the shared interface language back to
 * Greek after each test; a test that wants English has to switch before it builds anything. Rows
 * in the reader count from the header, so the first business is at row index 1, Excel row 2.
 */
#include "excel_export.h"
#include "i18n.h"
#include "xlsx_reader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// A fixed local time, so the filters sheet shows 14:05 whatever time zone the tests run in.
const QDateTime kMadeAt(QDate(2025, 3, 7), QTime(14, 5), Qt::LocalTime);

// Turns a 0-based column index into spreadsheet letters. This is base 26 without a zero digit,
// hence the n - 1 in both the remainder and the division: index 25 gives "Z", and index 26 (n =
// 27) gives 'A', then n = 1 gives another 'A', so "AA". The 27 exported columns reach exactly that
// first two-letter name.
QString column(int index)
{
    QString name;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar('A' + (n - 1) % 26));
    return name;
}

// Both arguments are 0-based while the sheet counts rows from 1: ref(12, 2) is "M3".
QString ref(int col, int row) { return column(col) + QString::number(row + 1); }

// A business with a value for each of the 27 exported columns. QJsonObject keeps its keys sorted,
// so the column order in the file has to come from exportColumns() and not from the order written
// here. The last call carries microseconds and a numeric offset, the appointment a plain Z, so
// both timestamp forms are parsed.
QJsonObject fullRow()
{
    return QJsonObject{
        {"name", "Φαρμακείο Παπαδοπούλου"}, {"section", "Υγεία"}, {"category", "Φαρμακείο"},
        {"area", "Χαλάνδρι"}, {"region", "Αττική"}, {"address", "Λεωφ. Πεντέλης 12"},
        {"phone", "210 6800000"}, {"corrected_phone", "+30 6900000000"}, {"email", "info@example.gr"},
        {"website", "https://example.gr"}, {"website_status", "dead"}, {"is_chain", true},
        {"status", "client"}, {"callback_date", "2025-04-01"}, {"appointment_at", "2025-04-02T08:30:00Z"},
        {"appointment_note", "Στο γραφείο"}, {"contact_name", "Μαρία"}, {"contact_role", "Ιδιοκτήτρια"},
        {"contact_phone", "6911111111"}, {"deal_stage", "offer"}, {"deal_value", 1500.5},
        {"tags", "VIP, Ζεστός"}, {"notes", "Γραμμή 1\nΓραμμή 2"}, {"last_called_by", "Νίκος"},
        {"last_called_at", "2025-03-06T10:00:00.123456+00:00"}, {"lat", 38.0215}, {"lng", 23.7981},
    };
}

// Texts a business's own fields may carry that a spreadsheet program could take for something else.
const QStringList kHostile = {
    QStringLiteral("=HYPERLINK(\"http://example.invalid\",\"x\")"),
    QStringLiteral("=1+1"),
    QStringLiteral("+30 210 1234567"),
    QStringLiteral("-2+3"),
    QStringLiteral("@SUM(A1:A2)"),
    QStringLiteral("\tΜε στηλοθέτη"),
    QStringLiteral("\rΜε CR"),
    QStringLiteral("  κενά γύρω  "),
    QStringLiteral("<b>&amp;</b> \"'"),
    QStringLiteral("_x0041_ γράμμα"),
    QStringLiteral("ελέγχου \x01\x1f τέλος"),
    QStringLiteral("0012345"),
    QStringLiteral("1e5"),
    QStringLiteral("Καφέ «Ο Ήλιος» ☕🍰"),
};

} // namespace

// Qt Test runs the private slots in declaration order on one object. They share no fields; the
// interface language is the state that could leak from one to the next.
class TestExcelExport : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, also when a check has failed and returned
    // early. Without it, columns() and english() would leave the later Greek comparisons running
    // in English.
    void cleanup() { I18n::setLang(AppLang::el); }

    // Feeds cellText(): each row gives a cell kind, the JSON value and the text wanted. The enum
    // travels as an int and is cast back there.
    void cellText_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        using C = ExportCell;
        // Undefined is what QJsonObject returns for an absent key, Null is an explicit null in the
        // data. Both have to read as missing.
        const QJsonValue none(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("text") << int(C::text) << QJsonValue("Καφέ") << "Καφέ";
        QTest::newRow("text missing") << int(C::text) << none << "";
        QTest::newRow("text null") << int(C::text) << null << "";
        // JSON numbers are doubles, so the text must be the short form: 1500.0 without a decimal
        // point, and 0.1 without the digits of its binary approximation.
        QTest::newRow("whole number") << int(C::text) << QJsonValue(1500.0) << "1500";
        QTest::newRow("fraction") << int(C::text) << QJsonValue(0.1) << "0.1";
        QTest::newRow("coordinate") << int(C::text) << QJsonValue(37.97534) << "37.97534";
        QTest::newRow("translated category") << int(C::translated) << QJsonValue("Φαρμακείο") << "Φαρμακείο";
        QTest::newRow("translated missing") << int(C::translated) << null << "";
        QTest::newRow("web status") << int(C::webStatus) << QJsonValue("platform_only") << "Μόνο πλατφόρμα";
        // An unknown code and a missing one differ here: "weird" falls back to the "no website"
        // label, while an absent value leaves the cell empty.
        QTest::newRow("web status unknown") << int(C::webStatus) << QJsonValue("weird") << "Χωρίς ιστοσελίδα";
        QTest::newRow("web status missing") << int(C::webStatus) << none << "";
        QTest::newRow("chain true") << int(C::chainMark) << QJsonValue(true) << "Ναι";
        QTest::newRow("chain false") << int(C::chainMark) << QJsonValue(false) << "";
        QTest::newRow("chain missing") << int(C::chainMark) << none << "";
        // The mark needs a real JSON boolean; the string "true" does not count as one.
        QTest::newRow("chain as text") << int(C::chainMark) << QJsonValue("true") << "";
        QTest::newRow("status") << int(C::status) << QJsonValue("rejected") << "Απόρριψη";
        // The status is the kind with a default: absent or unknown values read as open instead of
        // leaving the cell blank.
        QTest::newRow("status missing") << int(C::status) << none << "Ανοιχτό";
        QTest::newRow("status unknown") << int(C::status) << QJsonValue("lost") << "Ανοιχτό";
        QTest::newRow("date") << int(C::date) << QJsonValue("2025-03-07") << "7/3/2025";
        QTest::newRow("date not a date") << int(C::date) << QJsonValue("αύριο") << "";
        // The digits would form a date, but a date has to arrive as a string.
        QTest::newRow("date as number") << int(C::date) << QJsonValue(20250307) << "";
        QTest::newRow("date missing") << int(C::date) << null << "";
        QTest::newRow("date and time not one") << int(C::dateTime) << QJsonValue("2025-13-40T99:00") << "";
        QTest::newRow("deal stage") << int(C::dealStage) << QJsonValue("negotiation") << "Διαπραγμάτευση";
        // An unknown stage passes through unchanged, so a stage without a label is still visible
        // in the export. hostileCells() relies on this to push its texts through the stage column.
        QTest::newRow("deal stage unknown") << int(C::dealStage) << QJsonValue("maybe") << "maybe";
        QTest::newRow("deal stage missing") << int(C::dealStage) << none << "";
    }

    void cellText()
    {
        QFETCH(int, cell);
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(exportCellText(ExportCell(cell), value), expected);
    }

    // The expected text is worked out with the machine's own zone rather than written down, so the
    // test holds in any zone. Three hours ahead of UTC, 08:30Z becomes "2/4/2025 11:30"; near
    // midnight the date could shift too, which is why day, month and year are taken after the
    // conversion.
    void dateTimeCellIsLocalTime()
    {
        const QString utc = QStringLiteral("2025-04-02T08:30:00Z");
        const QDateTime local = QDateTime(QDate(2025, 4, 2), QTime(8, 30), QTimeZone::utc()).toLocalTime();
        QCOMPARE(exportCellText(ExportCell::dateTime, QJsonValue(utc)),
                 QStringLiteral("%1/%2/%3 %4").arg(local.date().day()).arg(local.date().month())
                     .arg(local.date().year()).arg(local.time().toString(QStringLiteral("hh:mm"))));
    }

    void columns()
    {
        // This list is fetched before the language switch and keeps its Greek headers, so the two
        // languages can be compared position by position below.
        const QList<ExportColumn> columns = exportColumns();
        QCOMPARE(columns.size(), 27);
        QCOMPARE(columns.first().header, QStringLiteral("Επωνυμία"));
        QCOMPARE(columns.at(8).header, QStringLiteral("Email"));
        QCOMPARE(columns.last().key, QStringLiteral("lng"));
        I18n::setLang(AppLang::en);
        const QList<ExportColumn> english = exportColumns();
        QCOMPARE(english.first().header, QStringLiteral("Company name"));
        QCOMPARE(english.at(8).header, QStringLiteral("Email"));
        // Every header but "Email" has an English form of its own.
        for (int i = 0; i < english.size(); ++i) {
            // Index 8 is the email column, whose header is the same word in both languages. A
            // header with no translation would come back in Greek and fail here.
            if (i != 8)
                QVERIFY2(english.at(i).header != columns.at(i).header, qPrintable(columns.at(i).header));
        }
    }

    // The file read back: both sheets, the styled header, one row per business in order, every
    // cell a string, the widths, the filters sheet and the sheet that opens.
    void workbookReadBack()
    {
        // One full row and two with only a name: the short ones show that absent fields neither
        // shift the columns nor drop the row.
        QList<QJsonObject> rows{fullRow(), QJsonObject{{"name", "Β Δεύτερη"}}, QJsonObject{{"name", "Γ Τρίτη"}}};
        const QByteArray bytes = buildWorkbook(rows, QStringLiteral("Κατηγορίες: Φαρμακείο · Χωρίς αλυσίδες"), kMadeAt);
        // An .xlsx file is a zip archive, and those start with the letters PK.
        QVERIFY(bytes.startsWith("PK"));
        XlsxReader xlsx(bytes);
        QVERIFY(xlsx.isValid());
        QCOMPARE(xlsx.sheetNames(), (QStringList{"Επιχειρήσεις", "Φίλτρα"}));
        QCOMPARE(xlsx.activeSheet(), 0);

        const QList<QList<XlsxCell>> sheet = xlsx.rows(0);
        // The header plus three businesses.
        QCOMPARE(sheet.size(), 4);
        const QList<ExportColumn> columns = exportColumns();
        QCOMPARE(sheet.first().size(), 27);
        for (int c = 0; c < 27; ++c) {
            QCOMPARE(sheet.first().at(c).text, columns.at(c).header);
            // Style 0 is the default cell format, so a header cell needs an index above it to look
            // different.
            QVERIFY(sheet.first().at(c).style > 0);
        }
        // In exportColumns() order. Codes appear as their labels ("dead", "client", "offer") and
        // the chain flag as a word. The two timestamps go through exportCellText() because their
        // text depends on the local zone; the second is given without its microseconds, as the
        // cell stops at minutes.
        const QStringList expected = {
            "Φαρμακείο Παπαδοπούλου", "Υγεία", "Φαρμακείο", "Χαλάνδρι", "Αττική", "Λεωφ. Πεντέλης 12",
            "210 6800000", "+30 6900000000", "info@example.gr", "https://example.gr", "Νεκρή ιστοσελίδα", "Ναι",
            "Πελάτης", "1/4/2025", exportCellText(ExportCell::dateTime, QJsonValue("2025-04-02T08:30:00Z")),
            "Στο γραφείο", "Μαρία", "Ιδιοκτήτρια", "6911111111", "Προσφορά", "1500.5", "VIP, Ζεστός",
            "Γραμμή 1\nΓραμμή 2", "Νίκος", exportCellText(ExportCell::dateTime, QJsonValue("2025-03-06T10:00:00Z")),
            "38.0215", "23.7981"};
        for (int c = 0; c < 27; ++c)
            QCOMPARE(xlsx.text(0, ref(c, 1)), expected.at(c));
        // A row with only a name: empty cells stay empty, the status still reads "open".
        QCOMPARE(xlsx.text(0, ref(0, 2)), QStringLiteral("Β Δεύτερη"));
        QCOMPARE(xlsx.text(0, ref(12, 2)), QStringLiteral("Ανοιχτό"));
        // The chain mark of a business without the flag. The reader returns the same empty text
        // for a blank cell and for one left out of the XML, so either way of writing it passes.
        QCOMPARE(xlsx.text(0, ref(11, 2)), QString());
        QCOMPARE(xlsx.text(0, ref(0, 3)), QStringLiteral("Γ Τρίτη"));
        for (const QList<XlsxCell> &row : sheet) {
            for (const XlsxCell &cell : row) {
                QVERIFY2(!cell.formula, qPrintable(cell.ref));
                // Excel can hold a string inside the cell or as an index into the shared table;
                // both are accepted. A plain number type is not, so coordinates and deal values
                // must be stored as text too.
                QVERIFY2(cell.type == "inlineStr" || cell.type == "s", qPrintable(cell.ref + " " + cell.type));
            }
        }
        const QHash<int, double> widths = xlsx.widths(0);
        for (int c = 0; c < 27; ++c) {
            // Name, address and deal stage are the wide columns. The tolerance of 1 allows for
            // padding added to the stored width, and a column with no width reads as 0 and fails.
            const double wanted = (c == 0 || c == 5 || c == 19) ? 34 : 18;
            QVERIFY2(qAbs(widths.value(c) - wanted) < 1, qPrintable(column(c)));
        }
        // The header style: bold white on #1B1E2E.
        const QByteArray styles = xlsx.part("xl/styles.xml");
        // Colours are stored as ARGB, so the leading FF is full opacity in front of the RGB value.
        QVERIFY(styles.contains("FF1B1E2E"));
        QVERIFY(styles.contains("FFFFFFFF"));
        QVERIFY(styles.contains("<b/>"));

        QCOMPARE(xlsx.text(1, "A1"), QStringLiteral("Εξαγωγή Brontavela"));
        QCOMPARE(xlsx.text(1, "B1"), QStringLiteral("7/3/2025 14:05"));
        QCOMPARE(xlsx.text(1, "A2"), QStringLiteral("Γραμμές"));
        QCOMPARE(xlsx.text(1, "B2"), QStringLiteral("3"));
        QCOMPARE(xlsx.text(1, "A3"), QStringLiteral("Φίλτρα"));
        QCOMPARE(xlsx.text(1, "B3"), QStringLiteral("Κατηγορίες: Φαρμακείο · Χωρίς αλυσίδες"));
    }

    // Written a page at a time, as the export writes while it reads: the rows follow each other
    // in order across the pages, and the filters sheet counts them all.
    void writtenInPages()
    {
        ExportWorkbook workbook;
        int n = 0;
        // Nine rows in all. The empty page in the middle must add nothing and must not disturb the
        // row numbers, so business 4 still lands in Excel row 5.
        for (int pageSize : {3, 0, 1, 5}) {
            QList<QJsonObject> page;
            // n runs on across the pages and goes into both the name and the latitude, which ties
            // the first and the second-to-last exported column to the same row below.
            for (int i = 0; i < pageSize; ++i)
                page.append(QJsonObject{{"name", QStringLiteral("Επιχείρηση %1").arg(++n)}, {"lat", n}});
            workbook.addRows(page);
        }
        QCOMPARE(workbook.rowCount(), 9);
        XlsxReader xlsx(workbook.finish(QStringLiteral("Χωρίς αλυσίδες"), kMadeAt));
        QVERIFY(xlsx.isValid());
        QCOMPARE(xlsx.rows(0).size(), 10);
        for (int i = 1; i <= 9; ++i) {
            QCOMPARE(xlsx.text(0, ref(0, i)), QStringLiteral("Επιχείρηση %1").arg(i));
            QCOMPARE(xlsx.text(0, ref(25, i)), QString::number(i));
        }
        QCOMPARE(xlsx.text(1, "B2"), QStringLiteral("9"));
        // Finished once: the workbook takes no more rows and makes no second file.
        QVERIFY_THROWS_EXCEPTION(WorkbookError, workbook.addRows({fullRow()}));
        QVERIFY_THROWS_EXCEPTION(WorkbookError, (void)workbook.finish(QString(), kMadeAt));
    }

    // An export given up halfway (cancelled, or a page failed) leaves no file behind and no file
    // open: its rows' scratch files are closed with it.
    void abandonedHalfway()
    {
        // Counts this process's open descriptors through Linux's /proc. QDir::System is needed
        // because the entries are links that may point to pipes, sockets or deleted files, which a
        // plain listing leaves out. The listing's own descriptor is counted each time and cancels
        // out.
        const auto openFiles = [] {
            return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
        };
        // Only this program's scratch folders: other test programs make and remove their own.
        const auto scratchFolders = [] {
            // Matches QTemporaryDir's default naming, the application name followed by a dash and
            // random characters.
            return QDir(QDir::tempPath()).entryList({QCoreApplication::applicationName() + QStringLiteral("-*")},
                                                   QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        const qsizetype filesBefore = openFiles();
        const qsizetype foldersBefore = scratchFolders();
        // Each round destroys its workbook at the closing brace without calling finish(), so the
        // destructor alone has to clean up. Repeating it makes a leak add up.
        for (int round = 0; round < 3; ++round) {
            ExportWorkbook workbook;
            workbook.addRows(QList<QJsonObject>(200, fullRow()));
            // Shows that the workbook really holds files open while it is being filled; without
            // this, the equal counts afterwards would prove nothing.
            QVERIFY(openFiles() > filesBefore);
        }
        QCOMPARE(openFiles(), filesBefore);
        QCOMPARE(scratchFolders(), foldersBefore);
    }

    // No businesses still gives a valid workbook: the header row stays and the filters sheet
    // counts 0.
    void emptyExport()
    {
        XlsxReader xlsx(buildWorkbook({}, QStringLiteral("Χωρίς αλυσίδες"), kMadeAt));
        QVERIFY(xlsx.isValid());
        QCOMPARE(xlsx.rows(0).size(), 1);
        QCOMPARE(xlsx.text(1, "B2"), QStringLiteral("0"));
    }

    void english()
    {
        // Comes before buildWorkbook(), since headers, labels and sheet names are looked up while
        // the workbook is made.
        I18n::setLang(AppLang::en);
        XlsxReader xlsx(buildWorkbook({fullRow()}, QStringLiteral("No chains"), kMadeAt));
        QCOMPARE(xlsx.sheetNames(), (QStringList{"Businesses", "Filters"}));
        QCOMPARE(xlsx.text(0, "A1"), QStringLiteral("Company name"));
        QCOMPARE(xlsx.text(0, "I1"), QStringLiteral("Email"));
        // The row holds the Greek category, so this shows that data values are translated as well
        // as headers.
        QCOMPARE(xlsx.text(0, "C2"), QStringLiteral("Pharmacy"));
        QCOMPARE(xlsx.text(0, "M2"), QStringLiteral("Client"));
        QCOMPARE(xlsx.text(0, "L2"), QStringLiteral("Yes"));
        QCOMPARE(xlsx.text(1, "A1"), I18n::tr(QStringLiteral("Εξαγωγή Brontavela")));
        // The file name takes only the date, in year-first order, and leaves the time out.
        QCOMPARE(exportBaseName(kMadeAt), QStringLiteral("Brontavela 2025-03-07"));
    }

    // Hostile texts in every kind of text column come back exactly, as strings, never formulas.
    void hostileCells()
    {
        QList<QJsonObject> rows;
        for (const QString &text : kHostile) {
            // These fields take different routes to the sheet: plain text, the category
            // translation and the deal stage label. The last two have no entry for such texts and
            // must hand them on unaltered.
            QJsonObject row{{"name", text}, {"address", text}, {"notes", text}, {"deal_stage", text},
                            {"category", text}};
            rows.append(row);
        }
        const QByteArray bytes = buildWorkbook(rows, kHostile.first(), kMadeAt);
        XlsxReader xlsx(bytes);
        const QList<QList<XlsxCell>> sheet = xlsx.rows(0);
        QCOMPARE(sheet.size(), kHostile.size() + 1);
        for (int i = 0; i < kHostile.size(); ++i) {
            // The columns of name, category, address, deal stage and notes.
            for (const int c : {0, 2, 5, 19, 22}) {
                // An exact comparison, so the outer spaces, the tab and the control characters
                // must survive. A raw carriage return would be turned into a line feed by XML
                // parsing, and a literal "_x0041_" that was not escaped would come back as "A".
                QCOMPARE(xlsx.text(0, ref(c, i + 1)), kHostile.at(i));
            }
        }
        for (const QList<XlsxCell> &row : sheet) {
            for (const XlsxCell &cell : row) {
                QVERIFY2(!cell.formula, qPrintable(cell.ref));
                QVERIFY2(cell.type == "inlineStr" || cell.type == "s", qPrintable(cell.ref));
            }
        }
        // The filter description goes through the same check, as it too is free text written to a
        // cell.
        QCOMPARE(xlsx.text(1, "B3"), kHostile.first());
        // The raw XML holds no formula element at all.
        QVERIFY(!xlsx.part("xl/worksheets/sheet1.xml").contains("<f>"));
        QVERIFY(!xlsx.part("xl/worksheets/sheet2.xml").contains("<f>"));

        // A real reader of the format agrees: string cells with the very texts.
        QTemporaryDir dir;
        const QString path = dir.filePath("hostile.xlsx");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what QFile still buffers, so the other process sees the complete
        // file.
        file.close();
        // Debian's interpreter, where python3-openpyxl is installed (another one may come first on PATH).
        const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                     : QStringLiteral("python3");
        QProcess python;
        // The path goes in as an argument, so it needs no quoting inside the script. The script
        // skips the header cell and prints pairs of text and type; json.dumps writes ASCII only by
        // default, so Greek and emoji do not depend on the process's output encoding.
        python.start(interpreter, {QStringLiteral("-c"), QStringLiteral(R"(
import json, re, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
# This reader leaves the format's _xHHHH_ escapes of inline strings as they are: undo them here.
text = lambda v: re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), v)
out = [[text(c.value), c.data_type] for c in ws['A'][1:]]
print(json.dumps(out))
)"), path});
        QVERIFY(python.waitForFinished(60000));
        // A missing openpyxl or a workbook it refuses ends the script with a non-zero code, and
        // its error text becomes the failure message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonArray cells = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(cells.size(), kHostile.size());
        for (int i = 0; i < kHostile.size(); ++i) {
            // openpyxl marks a string cell "s" and a formula "f", so "=1+1" must come back as "s".
            QCOMPARE(cells.at(i).toArray().at(1).toString(), QStringLiteral("s"));
            QCOMPARE(cells.at(i).toArray().at(0).toString(), kHostile.at(i));
        }
    }

    // A text longer than a cell can hold is cut at the limit rather than failing the export.
    void overlongCell()
    {
        // The cake is two UTF-16 units and starts on the last one that fits. Cutting at exactly
        // kMaxCellLength would leave half a surrogate pair, so the text must end one unit earlier,
        // at kMaxCellLength - 1.
        const QString longText = QString(kMaxCellLength - 1, QChar(u'α')) + QStringLiteral("🍰tail");
        XlsxReader xlsx(buildWorkbook({QJsonObject{{"notes", longText}}}, QString(), kMadeAt));
        const QString back = xlsx.text(0, "W2");
        QCOMPARE(back.size(), kMaxCellLength - 1);
        QVERIFY(back == longText.left(kMaxCellLength - 1));
    }
};

// Runs without a display but still creates a QCoreApplication, which supplies the application name
// abandonedHalfway() looks for.
QTEST_GUILESS_MAIN(TestExcelExport)
#include "tst_excel_export.moc"
