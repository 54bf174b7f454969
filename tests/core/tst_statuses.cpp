#include "i18n.h"
#include "lead_status.h"
#include "lead_workflow.h"

#include <QTest>

class TestStatuses : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { I18n::setLang(AppLang::el); }

    void leadStatusParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::newRow("open") << QStringLiteral("open") << int(LeadStatus::open);
        QTest::newRow("client") << QStringLiteral("client") << int(LeadStatus::client);
        QTest::newRow("rejected") << QStringLiteral("rejected") << int(LeadStatus::rejected);
        QTest::newRow("capital") << QStringLiteral("Client") << int(LeadStatus::open);
        QTest::newRow("trailing blank") << QStringLiteral("client ") << int(LeadStatus::open);
        QTest::newRow("empty") << QStringLiteral("") << int(LeadStatus::open);
        QTest::newRow("null") << QString() << int(LeadStatus::open);
    }
    void leadStatusParse()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QCOMPARE(int(LeadStatuses::parse(text)), status);
    }

    void webStatusParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::newRow("platform_only") << QStringLiteral("platform_only") << int(WebStatus::platformOnly);
        QTest::newRow("value name is not the key") << QStringLiteral("platformOnly") << int(WebStatus::none);
        QTest::newRow("ok") << QStringLiteral("ok") << int(WebStatus::ok);
        QTest::newRow("dead") << QStringLiteral("dead") << int(WebStatus::dead);
        QTest::newRow("null") << QString() << int(WebStatus::none);
    }
    void webStatusParse()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QCOMPARE(int(WebStatuses::parse(text)), status);
    }

    void keysRoundTripAndLabelsTranslate()
    {
        for (LeadStatus s : LeadStatuses::all()) {
            QCOMPARE(LeadStatuses::parse(LeadStatuses::key(s)), s);
            QCOMPARE(LeadStatuses::label(s), LeadStatuses::labelText(s));
        }
        for (WebStatus s : WebStatuses::all())
            QCOMPARE(WebStatuses::parse(WebStatuses::key(s)), s);
        for (DealStage s : DealStages::all())
            QCOMPARE(DealStages::parse(DealStages::key(s)), s);
        for (CallOutcome o : CallOutcomes::all())
            QCOMPARE(CallOutcomes::parse(CallOutcomes::key(o)), o);
        for (ReportKind k : ReportKinds::all())
            QCOMPARE(ReportKinds::parse(ReportKinds::key(k)), k);
        QCOMPARE(LeadStatuses::label(LeadStatus::client), QStringLiteral("Πελάτης"));

        I18n::setLang(AppLang::en);
        QCOMPARE(LeadStatuses::label(LeadStatus::client), QStringLiteral("Client"));
        QCOMPARE(WebStatuses::label(WebStatus::platformOnly), QStringLiteral("Platform only"));
        QCOMPARE(DealStages::label(DealStage::won), QStringLiteral("Closed (won)"));
        QCOMPARE(CallOutcomes::label(CallOutcome::notInterested), QStringLiteral("Not interested"));
        QCOMPARE(ReportKinds::label(ReportKind::wrongLocation), QStringLiteral("Wrong map location"));
        // Every label of every enum has its English row.
        QStringList labels;
        for (LeadStatus s : LeadStatuses::all()) labels << LeadStatuses::labelText(s);
        for (WebStatus s : WebStatuses::all()) labels << WebStatuses::labelText(s);
        for (DealStage s : DealStages::all()) labels << DealStages::labelText(s);
        for (CallOutcome o : CallOutcomes::all()) labels << CallOutcomes::labelText(o);
        for (ReportKind k : ReportKinds::all()) labels << ReportKinds::labelText(k);
        for (const QString &label : labels)
            QVERIFY2(I18n::uiTable().contains(label), qPrintable(label));
    }

    void wireKeys()
    {
        QCOMPARE(WebStatuses::key(WebStatus::platformOnly), QStringLiteral("platform_only"));
        QCOMPARE(CallOutcomes::key(CallOutcome::noAnswer), QStringLiteral("no_answer"));
        QCOMPARE(CallOutcomes::key(CallOutcome::notInterested), QStringLiteral("not_interested"));
        QCOMPARE(ReportKinds::key(ReportKind::wrongPhone), QStringLiteral("wrong_phone"));
        QCOMPARE(ReportKinds::key(ReportKind::wrongLocation), QStringLiteral("wrong_location"));
        QCOMPARE(LeadStatuses::color(LeadStatus::rejected), QColor::fromRgba(0xFFE5484D));
        QCOMPARE(LeadStatuses::icon(LeadStatus::client), Icons::checkCircle);
    }

    void dealStageParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stage"); // -1 for none
        QTest::newRow("won") << QStringLiteral("won") << int(DealStage::won);
        QTest::newRow("capital") << QStringLiteral("Won") << -1;
        QTest::newRow("empty") << QStringLiteral("") << -1;
        QTest::newRow("null") << QString() << -1;
    }
    void dealStageParse()
    {
        QFETCH(QString, text);
        QFETCH(int, stage);
        const auto parsed = DealStages::parse(text);
        QCOMPARE(parsed ? int(*parsed) : -1, stage);
    }

    void labelOf_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("greek");
        QTest::addColumn<QString>("english");
        QTest::newRow("outcome") << "call" << QStringLiteral("no_answer") << QStringLiteral("Δεν απάντησε") << QStringLiteral("No answer");
        QTest::newRow("dialed") << "call" << QStringLiteral("dialed") << QStringLiteral("Κλήση") << QStringLiteral("Call");
        QTest::newRow("null outcome") << "call" << QString() << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("unknown outcome") << "call" << QStringLiteral("busy") << QStringLiteral("busy") << QStringLiteral("busy");
        QTest::newRow("report") << "report" << QStringLiteral("wrong_location") << QStringLiteral("Λάθος θέση στον χάρτη") << QStringLiteral("Wrong map location");
        QTest::newRow("unknown report") << "report" << QStringLiteral("spam") << QStringLiteral("spam") << QStringLiteral("spam");
    }
    void labelOf()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(QString, greek);
        QFETCH(QString, english);
        const auto label = [&] { return kind == u"call" ? CallOutcomes::labelOf(key) : ReportKinds::labelOf(key); };
        QCOMPARE(label(), greek);
        QVERIFY(!label().isNull());
        I18n::setLang(AppLang::en);
        QCOMPARE(label(), english);
    }
};

QTEST_GUILESS_MAIN(TestStatuses)
#include "tst_statuses.moc"
