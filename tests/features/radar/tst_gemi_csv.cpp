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
        QTest::newRow("CR first becomes a space, no longer a formula") << "\r=1" << " =1";
        QTest::newRow("formula inside quotes") << "=1;2" << "\"'=1;2\"";
        QTest::newRow("sign later in the text") << "a=b-c" << "a=b-c";
    }
    void cellRule()
    {
        QFETCH(QString, value);
        QFETCH(QString, cell);
        QCOMPARE(gemiCsvCell(value), cell);
    }

    void fileName()
    {
        QCOMPARE(gemiCsvFileName(QDate(2026, 3, 5)), QStringLiteral("Νέες εταιρείες ΓΕΜΗ 5-3-2026"));
        QCOMPARE(gemiCsvFileName(QDate(2026, 12, 16)), QStringLiteral("Νέες εταιρείες ΓΕΜΗ 16-12-2026"));
    }
};

QTEST_GUILESS_MAIN(TestGemiCsv)
#include "tst_gemi_csv.moc"
