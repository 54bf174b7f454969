// Reading CSV files for the import: decoding, separator guess, quoting, header mapping, row records
// and the checks that turn away files that are not CSV at all.
#include "csv_import.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString json(const QList<QJsonObject> &records)
{
    QJsonArray array;
    for (const QJsonObject &record : records)
        array.append(record);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// "name=0,phone=3" for a mapping, in the mapping's own order.
QString describe(const CsvMapping &mapping)
{
    QStringList parts;
    for (const auto &[field, column] : mapping.entries())
        parts << CsvFields::key(field) + u'=' + QString::number(column);
    return parts.join(u',');
}

} // namespace

class CsvImportTest : public QObject {
    Q_OBJECT

private slots:
    void decoding_data();
    void decoding();
    void everyCp1253ByteIsOneCharacter();
    void bomGivesTheSameTable();
    void separator_data();
    void separator();
    void parsing_data();
    void parsing();
    void mapping_data();
    void mapping();
    void records_data();
    void records();
    void problems_data();
    void problems();
    void writtenFileReadsBack_data();
    void writtenFileReadsBack();
    void writtenFieldsRunNoFormula_data();
    void writtenFieldsRunNoFormula();
};

void CsvImportTest::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("name;area") << QStringLiteral("name;area");
    QTest::newRow("utf-8 greek") << QByteArray("\xCE\xA3\xCE\xB1") << QStringLiteral("Σα");
    QTest::newRow("bom dropped") << QByteArray("\xEF\xBB\xBF\xCE\xA3\xCE\xB1") << QStringLiteral("Σα");
    QTest::newRow("only a bom") << QByteArray("\xEF\xBB\xBF") << QString();
    QTest::newRow("second bom kept for the parser") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a")
                                                    << QString(QChar(0xFEFF)) + u'a';
    QTest::newRow("cp1253 sigma alpha") << QByteArray("\xD3\xE1") << QStringLiteral("Σα");
    QTest::newRow("cp1253 alpha with tonos") << QByteArray("\xA2\xF1\xF4\xE1") << QStringLiteral("Άρτα");
    QTest::newRow("cp1253 final sigma") << QByteArray("\xCA\xE1\xF6\xE5\xF4\xDD\xF1\xE9\xE1 \xD0\xE1\xF0\xDC\xF2")
                                        << QStringLiteral("Καφετέρια Παπάς");
    QTest::newRow("cp1253 euro and bar") << QByteArray("\x80\xAF\xB8") << QStringLiteral("€―Έ");
    QTest::newRow("cp1253 undefined bytes keep their number")
        << QByteArray("\xE1\x81\xD2\xFF\xAA") << QString(QChar(0x03B1)) + QChar(0x81) + QChar(0xD2) + QChar(0xFF) + QChar(0xAA);
    QTest::newRow("bom then cp1253") << QByteArray("\xEF\xBB\xBF\xD3\xE1") << QStringLiteral("Σα");
    QTest::newRow("utf-8 sequence cut at the end falls back") << QByteArray("a;\xCE") << QStringLiteral("a;Ξ");
    QTest::newRow("cp1253 text ending in a lead byte") << QByteArray("A;\xE1") << QStringLiteral("A;α");
}

void CsvImportTest::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeCsvBytes(bytes), text);
}

void CsvImportTest::everyCp1253ByteIsOneCharacter()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = decodeCp1253(all);
    QCOMPARE(text.size(), 256);
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    for (int b = 0; b < 0x80; ++b)
        QCOMPARE(text[b].unicode(), char16_t(b));
    // The Greek letters run in one block from 0xC0, apart from the undefined 0xD2.
    for (int b = 0xC0; b < 0xFF; ++b)
        if (b != 0xD2)
            QCOMPARE(text[b].unicode(), char16_t(0x0390 + b - 0xC0));
}

void CsvImportTest::bomGivesTheSameTable()
{
    const QByteArray body = "Επωνυμία;Πόλη\r\nΦούρνος;Αθήνα\r\n";
    QCOMPARE(parseCsv(decodeCsvBytes("\xEF\xBB\xBF" + body)), parseCsv(decodeCsvBytes(body)));
    QCOMPARE(parseCsv(decodeCsvBytes(body)).header, (QStringList{"Επωνυμία", "Πόλη"}));
}

void CsvImportTest::separator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::newRow("one each: semicolon wins") << "a;b,c" << ";";
    QTest::newRow("two commas over one semicolon") << "a,b,c;d" << ",";
    QTest::newRow("tabs only") << "a\tb\tc" << "\t";
    QTest::newRow("none of them") << "name" << ";";
    QTest::newRow("first non-blank line decides") << "\n   \r\n\ta,b,c\nx;y;z;w" << ",";
    QTest::newRow("quoted separators do not count") << "\"a;b;c\",d" << ",";
    QTest::newRow("a quoted header cell with commas") << "\"Όνομα, επώνυμο, τίτλος\";Τηλέφωνο\nΑ, Β;210" << ";";
    QTest::newRow("doubled quotes stay inside the cell") << "\"a \"\"x,y,z\"\" b\";c\n" << ";";
    QTest::newRow("a quote inside an unquoted field opens nothing") << "5\" x;y\"z;w,q,r" << ";";
    QTest::newRow("a quoted line break keeps the first record going") << "\"x,y,z\nw\";a;b\n1;2;3" << ";";
    QTest::newRow("empty text") << "" << ";";
}

void CsvImportTest::separator()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QCOMPARE(QString(guessSeparator(text)), separator);
}

void CsvImportTest::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QStringList>>("rows");
    using Rows = QList<QStringList>;
    QTest::newRow("plain, CRLF") << "a;b\r\n1;2\r\n" << QStringList{"a", "b"} << Rows{{"1", "2"}};
    QTest::newRow("lone CR ends a row") << "a;b\r1;2" << QStringList{"a", "b"} << Rows{{"1", "2"}};
    QTest::newRow("cells trimmed") << " a ; b \n 1 ;2" << QStringList{"a", "b"} << Rows{{"1", "2"}};
    QTest::newRow("quoted separator and line break")
        << "name;note\n\"Καφέ; Μπαρ\";\"line one\nline two\"\n" << QStringList{"name", "note"}
        << Rows{{"Καφέ; Μπαρ", "line one\nline two"}};
    QTest::newRow("doubled quote") << "a;b\n\"He said \"\"hi\"\"\";x" << QStringList{"a", "b"}
                                   << Rows{{"He said \"hi\"", "x"}};
    QTest::newRow("quote inside an unquoted field is ordinary") << "a;b\n5\" screen;x" << QStringList{"a", "b"}
                                                                 << Rows{{"5\" screen", "x"}};
    QTest::newRow("stray quote inside a quoted field is ordinary") << "a;b\n\"say \"so\" now\";x" << QStringList{"a", "b"}
                                                                  << Rows{{"say \"so\" now", "x"}};
    QTest::newRow("unterminated quote runs to the end") << "a;b\n\"open;x\ny" << QStringList{"a", "b"}
                                                       << Rows{{"open;x\ny"}};
    QTest::newRow("separator-only and blank lines dropped") << "a;b\n;;\n   \n\n\" \";\n1;2" << QStringList{"a", "b"}
                                                           << Rows{{"1", "2"}};
    QTest::newRow("only a header") << "name;area\n" << QStringList{"name", "area"} << Rows{};
    QTest::newRow("nothing but blanks") << "\n \n" << QStringList{} << Rows{};
    QTest::newRow("leading U+FEFF skipped") << QString(QChar(0xFEFF)) + "a,b\n1,2" << QStringList{"a", "b"}
                                            << Rows{{"1", "2"}};
    QTest::newRow("short and long rows kept as they are") << "a;b;c\n1\n1;2;3;4;\n" << QStringList{"a", "b", "c"}
                                                         << Rows{{"1"}, {"1", "2", "3", "4", ""}};
    QTest::newRow("no separator: one cell per row") << "one\ntwo" << QStringList{"one"} << Rows{{"two"}};
    QTest::newRow("trailing separator at the end of the text") << "a;b\n1;" << QStringList{"a", "b"} << Rows{{"1", ""}};
    QTest::newRow("tab separated") << "a\tb\n\"x\ty\"\tz" << QStringList{"a", "b"} << Rows{{"x\ty", "z"}};
}

void CsvImportTest::parsing()
{
    QFETCH(QString, text);
    QFETCH(QStringList, header);
    QFETCH(QList<QStringList>, rows);
    const CsvTable table = parseCsv(text);
    QCOMPARE(table.header, header);
    QCOMPARE(table.rows, rows);
}

void CsvImportTest::mapping_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QString>("mapping");
    QTest::newRow("greek and english headers")
        << QStringList{"Επωνυμία", "Τηλ. κινητό", "Latitude", "Longitude", "E-mail", "URL", "Πόλη", "Οδός"}
        << "name=0,area=6,address=7,lat=2,lng=3,phone=1,email=4,website=5";
    QTest::newRow("capitals, accents and final sigma")
        << QStringList{"ΕΠΩΝΥΜΙΑ", "ΚΑΤΗΓΟΡΊΑ", "ΔΉΜΟΣ", "ΔΙΕΥΘΎΝΣΗ"} << "name=0,category=1,area=2,address=3";
    QTest::newRow("second phone column left alone") << QStringList{"Τηλέφωνο", "Τηλέφωνο 2", "Όνομα"}
                                                    << "name=2,phone=0";
    QTest::newRow("one lat/lng column goes to lat") << QStringList{"name", "lat/lng"} << "name=0,lat=1";
    QTest::newRow("contact name left of the business name is taken")
        << QStringList{"Όνομα υπευθύνου", "Επωνυμία"} << "name=0";
    QTest::newRow("unknown headers stay unmapped") << QStringList{"Α/Α", "Σχόλια", ""} << "";
    QTest::newRow("prefix match, padded header") << QStringList{"  Website (url) ", "lon"} << "lng=1,website=0";
    QTest::newRow("title column is a name") << QStringList{"title", "type", "municipality"} << "name=0,category=1,area=2";
}

void CsvImportTest::mapping()
{
    QFETCH(QStringList, header);
    QFETCH(QString, mapping);
    QCOMPARE(describe(guessMapping(header)), mapping);
}

void CsvImportTest::records_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("defaultCategory");
    QTest::addColumn<QString>("records");
    const QString text = "Επωνυμία;Κατηγορία;Πόλη;Τηλέφωνο\n"
                         "Φούρνος;Αρτοποιείο;Αθήνα;2101234567\n"
                         "Καφέ;;Πάτρα\n"
                         "Μόνο όνομα\n"
                         ";;;\n"
                         ";Κρεοπωλείο;;\n";
    QTest::newRow("no default")
        << text << QString()
        << R"([{"area":"Αθήνα","category":"Αρτοποιείο","name":"Φούρνος","phone":"2101234567"},)"
           R"({"area":"Πάτρα","name":"Καφέ"},{"name":"Μόνο όνομα"},{"category":"Κρεοπωλείο"}])";
    QTest::newRow("default fills missing and empty category cells")
        << text << "Καφετέρια"
        << R"([{"area":"Αθήνα","category":"Αρτοποιείο","name":"Φούρνος","phone":"2101234567"},)"
           R"({"area":"Πάτρα","category":"Καφετέρια","name":"Καφέ"},{"category":"Καφετέρια","name":"Μόνο όνομα"},)"
           R"({"category":"Κρεοπωλείο"}])";
    QTest::newRow("default without a category column")
        << "name;area\nA;Αθήνα\n" << "Καφετέρια" << R"([{"area":"Αθήνα","category":"Καφετέρια","name":"A"}])";
    QTest::newRow("row of unmapped cells gives an empty record") << "name;x\n;y\n" << QString() << "[{}]";
}

void CsvImportTest::records()
{
    QFETCH(QString, text);
    QFETCH(QString, defaultCategory);
    QFETCH(QString, records);
    const CsvTable table = parseCsv(text);
    const std::optional<QString> fallback = defaultCategory.isEmpty() ? std::nullopt : std::optional(defaultCategory);
    QCOMPARE(json(buildRows(table, guessMapping(table.header), fallback)), records);
}

void CsvImportTest::problems_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("problem");
    const int none = int(CsvProblem::none);
    QTest::newRow("csv") << QByteArray("name;area\nA;B\n") << none;
    QTest::newRow("empty file") << QByteArray() << int(CsvProblem::empty);
    QTest::newRow("blank lines and a bom") << QByteArray("\xEF\xBB\xBF \r\n\t\n") << int(CsvProblem::empty);
    QTest::newRow("NUL byte") << QByteArray("name;area\nA\0B;C\n", 16) << int(CsvProblem::binary);
    QByteArray png("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16);
    QTest::newRow("png header") << png << int(CsvProblem::binary);
    QByteArray noisy;
    for (int i = 0; i < 200; ++i)
        noisy.append(i % 10 == 0 ? char(0x01 + i % 7) : 'x');
    QTest::newRow("control characters") << noisy << int(CsvProblem::binary);
    QTest::newRow("one column of junk") << QByteArray("asdkjh\nqwe\nzzz\n") << int(CsvProblem::singleColumn);
    QTest::newRow("one header cell, wider rows") << QByteArray("name\nA;B\n") << none;
    QTest::newRow("header only, two columns") << QByteArray("name;area\n") << none;
}

void CsvImportTest::problems()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, problem);
    const QString text = decodeCsvBytes(bytes);
    CsvProblem found = textProblem(text);
    if (found == CsvProblem::none)
        found = tableProblem(parseCsv(text));
    QCOMPARE(int(found), problem);
}

void CsvImportTest::writtenFileReadsBack_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QStringList>>("rows");
    using Rows = QList<QStringList>;
    QTest::newRow("quotes, semicolons and line breaks")
        << QStringList{"Επωνυμία", "Σημείωση", "Αιτία"}
        << Rows{{"Καφέ; Μπαρ", "είπε \"ναι\"\nκαι έφυγε", "Unknown area: Ατλαντίδα"}, {"Απλό", "", "Missing category"}};
    // Every separator the reader might guess, not only the one written.
    QTest::newRow("a lone comma cell") << QStringList{","} << Rows{{"x"}};
    QTest::newRow("commas in the header") << QStringList{"a,b,c", "d"} << Rows{{"1,5", "2"}};
    QTest::newRow("a tab in the header") << QStringList{"a\tb"} << Rows{{"c"}};
    QTest::newRow("a byte-order mark opening the first cell") << QStringList{QString(QChar(0xFEFF)) + "a"} << Rows{{"x"}};
    QTest::newRow("a lone carriage return") << QStringList{"a", "b"} << Rows{{"x\ry", "z"}};
    // The formulas' guards come off again, and apostrophes of the cells' own stay.
    QTest::newRow("formula cells") << QStringList{"=1+2", "Αιτία"} << Rows{{"+30 210", "ACME,=1"}, {"@x", "-5"}};
    QTest::newRow("apostrophes of their own") << QStringList{"'=1", "''+2"} << Rows{{"'plain", "it's"}, {"a, '@b", "'"}};
}

void CsvImportTest::writtenFileReadsBack()
{
    QFETCH(QStringList, header);
    QFETCH(QList<QStringList>, rows);
    const QByteArray bytes = formatCsv(header, rows);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const CsvTable table = parseCsv(decodeCsvBytes(bytes));
    QCOMPARE(table.header, header);
    QCOMPARE(table.rows, rows);
}

// The file of rows not imported goes back to a spreadsheet: whichever separator it guesses (and
// even if it ignores the quotes), no field starts with what runs as a formula.
void CsvImportTest::writtenFieldsRunNoFormula_data()
{
    QTest::addColumn<QString>("cell");
    QTest::newRow("formula") << "=1+2";
    QTest::newRow("plus") << "+30 210 1234567";
    QTest::newRow("at") << "@SUM(A1)";
    QTest::newRow("after spaces") << "   -1+2";
    QTest::newRow("after a comma") << "ACME,=1+2";
    QTest::newRow("after a tab") << "'\t=1+1";
    QTest::newRow("tab first") << "\tx";
    QTest::newRow("carriage return first") << "\r=1";
    QTest::newRow("after a line break") << "a\n@x";
    QTest::newRow("after a quote") << "a;\"=1\"";
}

void CsvImportTest::writtenFieldsRunNoFormula()
{
    QFETCH(QString, cell);
    const QString file = QString::fromUtf8(formatCsv({QStringLiteral("Επωνυμία"), QStringLiteral("Αιτία")}, {{cell, cell}}).mid(3));
    for (const QChar separator : {u',', u';', u'\t'}) {
        for (const QString &line : file.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
            for (QString field : line.split(separator)) {
                while (!field.isEmpty() && (field.front() == u' ' || field.front() == u'"'))
                    field.remove(0, 1);
                QVERIFY2(field.isEmpty() || !QStringLiteral("=+-@\t").contains(field.front()),
                         qPrintable(QStringLiteral("%1 under %2").arg(field, separator)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(CsvImportTest)
#include "tst_csv_import.moc"
