// The registry leads file against a golden file written by hand (leads from leads_fixture.json):
// byte-order mark, CR LF, quoting,
// the radar name of a deleted radar, empty cells, cells that a spreadsheet would run as formulas,
// and the attribution line; then the cell rule case by case and the offered file name.
#include "app_settings.h"
#include "gemi_csv.h"
#include "i18n.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

/** The leads as the backend sends them (leads_fixture.json). */
QList<GemiLead> fixtureLeads()
{
    QFile file(QStringLiteral(LEADS_FIXTURE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("leads_fixture.json is missing");
    QList<GemiLead> leads;
    for (const QJsonValue &row : QJsonDocument::fromJson(file.readAll()).array())
        leads.append(GemiLead::fromRow(row.toObject()));
    return leads;
}

} // namespace

class TestGemiCsv : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { AppSettings::instance()->update({.palette = std::nullopt, .light = std::nullopt, .lang = AppLang::el}); }

    void matchesTheGoldenFile()
    {
        QFile golden(QStringLiteral(GOLDEN_CSV));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const QByteArray expected = golden.readAll();
        const QByteArray written = gemiCsv(fixtureLeads(), {GemiRadar{QStringLiteral("r1"), QStringLiteral("Καφέ Αθήνας"),
                                                                      {QStringLiteral("56.10")}, {}, {}, true}});
        if (written != expected) {
            const QList<QByteArray> got = written.split('\n');
            const QList<QByteArray> want = expected.split('\n');
            for (qsizetype i = 0; i < qMax(got.size(), want.size()); ++i)
                QCOMPARE(got.value(i), want.value(i));
        }
        QCOMPARE(written, expected);
    }

    void englishHeaders()
    {
        AppSettings::instance()->update({.palette = std::nullopt, .light = std::nullopt, .lang = AppLang::en});
        const QByteArray file = gemiCsv({}, {});
        const QString header = QString::fromUtf8(file.mid(3).split('\r').first());
        QVERIFY2(header.contains(QLatin1String(";Email;")), qPrintable(header));
        QVERIFY2(!header.contains(QStringLiteral("Επωνυμία")), qPrintable(header));
        QVERIFY(file.endsWith(gemiAttribution().toUtf8()));
    }

    void cellRule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "Καφέ Ερμού" << "Καφέ Ερμού";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma and outer spaces stay") << " a, b " << " a, b ";
        QTest::newRow("semicolon quotes") << "a;b" << "\"a;b\"";
        QTest::newRow("quote doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("CR LF become two spaces") << "a\r\nb" << "a  b";
        QTest::newRow("lone LF") << "a\nb" << "a b";
        QTest::newRow("equals") << "=SUM(A1)" << "'=SUM(A1)";
        QTest::newRow("plus") << "+30 210" << "'+30 210";
        QTest::newRow("minus") << "-1" << "'-1";
        QTest::newRow("at") << "@x" << "'@x";
        QTest::newRow("tab") << "\tx" << "'\tx";
        QTest::newRow("CR first becomes a space, still guarded") << "\r=1" << " '=1";
        QTest::newRow("spaces before the sign") << "  =1+1" << "  '=1+1";
        QTest::newRow("formula after a comma") << "ACME,=1+2" << "ACME,'=1+2";
        QTest::newRow("formula after a comma and a space") << "ACME, +1" << "ACME, '+1";
        // The apostrophe of its own gets one more before the tab, as any before a formula sign.
        QTest::newRow("apostrophe, tab, formula") << "'\t=1+1" << "''\t'=1+1";
        QTest::newRow("formula after a quote") << "x,\"=1\"" << "\"x,\"\"'=1\"\"\"";
        QTest::newRow("formula inside quotes") << "=1;2" << "\"'=1;2\"";
        QTest::newRow("sign later in the text") << "a=b-c" << "a=b-c";
    }
    void cellRule()
    {
        QFETCH(QString, value);
        QFETCH(QString, cell);
        QCOMPARE(gemiCsvCell(value), cell);
    }

    // Whichever separator a spreadsheet guesses (and even if it ignores the quotes), no field of
    // the file starts with what runs as a formula.
    void noFieldRunsAsFormula_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("comma-split formula") << "ACME,=1+2";
        QTest::newRow("tab-split formula") << "'\t=1+1";
        QTest::newRow("semicolon-split formula") << "a;@SUM(1)";
        QTest::newRow("spaced formula") << "  -2+3";
        QTest::newRow("line break, then formula") << "a\n=1";
        QTest::newRow("tab at the start") << "\t=1";
        QTest::newRow("quoted formula after a comma") << "x, \"=HYPERLINK(1)\"";
    }
    void noFieldRunsAsFormula()
    {
        QFETCH(QString, value);
        GemiLead lead;
        lead.name = value;
        lead.note = value;
        const QString file = QString::fromUtf8(gemiCsv({lead}, {}).mid(3));
        for (const QChar separator : {u',', u';', u'\t'}) {
            for (const QString &row : file.split(QStringLiteral("\r\n"))) {
                for (QString field : row.split(separator)) {
                    while (!field.isEmpty() && (field.front() == u' ' || field.front() == u'"'))
                        field.remove(0, 1);
                    QVERIFY2(field.isEmpty() || !QStringLiteral("=+-@\t\r").contains(field.front()),
                             qPrintable(QStringLiteral("%1 under %2").arg(field, separator)));
                }
            }
        }
    }

    void fileName()
    {
        QCOMPARE(gemiCsvFileName(QDate(2026, 3, 5)), QStringLiteral("Νέες εταιρείες ΓΕΜΗ 5-3-2026"));
        QCOMPARE(gemiCsvFileName(QDate(2026, 12, 16)), QStringLiteral("Νέες εταιρείες ΓΕΜΗ 16-12-2026"));
    }
};

QTEST_GUILESS_MAIN(TestGemiCsv)
#include "tst_gemi_csv.moc"
