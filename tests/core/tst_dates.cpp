#include "format.h"
#include "i18n.h"
#include "json_read.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <ctime>

class TestDates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A zone away from UTC, so that UTC and local forms differ.
        qputenv("TZ", "Europe/Athens");
        tzset();
    }

    void forms_data()
    {
        QTest::addColumn<DateTime>("value");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("db");
        QTest::newRow("local morning") << DateTime::local(QDate(2024, 3, 5), QTime(9, 7))
                                       << "5/3/2024" << "5/3/2024 09:07" << "2024-03-05";
        // 23:30 UTC is 01:30 next day in Athens (winter, +2).
        QTest::newRow("utc late evening") << DateTime::utc(QDate(2024, 3, 5), QTime(23, 30))
                                          << "5/3/2024" << "6/3/2024 01:30" << "2024-03-05";
        QTest::newRow("year below 1000") << DateTime::local(QDate(987, 11, 2), QTime(12, 0))
                                         << "2/11/987" << "2/11/987 12:00" << "0987-11-02";
        QTest::newRow("double digits") << DateTime::local(QDate(2025, 12, 31), QTime(23, 59, 59, 999))
                                       << "31/12/2025" << "31/12/2025 23:59" << "2025-12-31";
    }
    void forms()
    {
        QFETCH(DateTime, value);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        QFETCH(QString, db);
        QCOMPARE(formatDate(value), date);
        QCOMPARE(formatDateTime(value), dateTime);
        QCOMPARE(toDbDate(value), db);
        QCOMPARE(toDbDate(value.toQDateTime()), db);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("iso"); // written back by toIsoString
        QTest::newRow("date alone is local midnight") << "2024-03-05" << true << false << "2024-03-05T00:00:00.000";
        QTest::newRow("Z") << "2024-03-05T09:07:00Z" << true << true << "2024-03-05T09:07:00.000Z";
        QTest::newRow("blank separator, no zone") << "2024-03-05 09:07:03" << true << false << "2024-03-05T09:07:03.000";
        QTest::newRow("microseconds kept") << "2024-03-05T09:07:03.123456+00:00" << true << true << "2024-03-05T09:07:03.123456Z";
        QTest::newRow("milliseconds only") << "2024-03-05T09:07:03.120Z" << true << true << "2024-03-05T09:07:03.120Z";
        QTest::newRow("one fraction digit") << "2024-03-05T09:07:03.5Z" << true << true << "2024-03-05T09:07:03.500Z";
        QTest::newRow("nanoseconds dropped") << "2024-03-05T09:07:03.123456789Z" << true << true << "2024-03-05T09:07:03.123456Z";
        QTest::newRow("offset +03") << "2024-03-05T12:00:00+03:00" << true << true << "2024-03-05T09:00:00.000Z";
        QTest::newRow("offset -0130") << "2024-03-05T12:00:00-0130" << true << true << "2024-03-05T13:30:00.000Z";
        QTest::newRow("offset hours only") << "2024-03-05T01:00:00+02" << true << true << "2024-03-04T23:00:00.000Z";
        QTest::newRow("no seconds") << "2024-03-05T09:07" << true << false << "2024-03-05T09:07:00.000";
        QTest::newRow("bad month") << "2024-13-05" << false << false << "";
        QTest::newRow("bad hour") << "2024-03-05T25:00:00Z" << false << false << "";
        QTest::newRow("garbage") << "yesterday" << false << false << "";
        QTest::newRow("empty") << "" << false << false << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, utc);
        QFETCH(QString, iso);
        const auto value = DateTime::parseIso(text);
        QCOMPARE(value.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(value->isUtc(), utc);
        QCOMPARE(value->toIsoString(), iso);
        QCOMPARE(DateTime::parseIso(iso), value);
    }

    void instantsCompareAcrossZones()
    {
        const DateTime utc = DateTime::utc(QDate(2024, 7, 1), QTime(9, 0), 250);
        const DateTime local = utc.toLocal();
        QVERIFY(!local.isUtc());
        QCOMPARE(local.time(), QTime(12, 0)); // summer, +3
        QCOMPARE(local.microsecond(), 250);
        QCOMPARE(local, utc);
        QVERIFY(utc.addMicros(1) > utc);
        QCOMPARE(utc.addMicros(-251).microsecond(), 999999);
        QCOMPARE(DateTime::fromMicrosSinceEpochUtc(utc.microsSinceEpoch()), utc);
        QVERIFY(!DateTime().isValid());
        QCOMPARE(formatDate(DateTime()), QString());
    }

    void dateAloneWhereMidnightIsSkipped()
    {
        // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018: that midnight never was.
        qputenv("TZ", "America/Sao_Paulo");
        tzset();
        const auto restore = qScopeGuard([] {
            qputenv("TZ", "Europe/Athens");
            tzset();
        });
        const auto value = DateTime::parseIso(QStringLiteral("2018-11-04"));
        QVERIFY(value && value->isValid());
        QVERIFY(value->isDateOnly());
        QCOMPARE(value->date(), QDate(2018, 11, 4));
        QCOMPARE(formatDate(*value), QStringLiteral("4/11/2018"));
        QCOMPARE(toDbDate(*value), QStringLiteral("2018-11-04"));
        QCOMPARE(value->toIsoString(), QStringLiteral("2018-11-04T00:00:00.000"));
        // The day begins at its first real moment, 01:00 local (03:00 UTC).
        QCOMPARE(value->toUtc(), DateTime::utc(QDate(2018, 11, 4), QTime(3, 0)));
        QCOMPARE(JsonRead::date(QJsonObject{{"d", "2018-11-04"}}, "d").value_or(DateTime()).date(), QDate(2018, 11, 4));
    }

    // The figures the screens show: one grouping and one decimal mark per interface language.
    void figures_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("percentText");
        QTest::newRow("Greek") << false << qint64(4838) << "4.838" << 4.25 << 1 << "4,3%";
        QTest::newRow("English") << true << qint64(4838) << "4,838" << 4.25 << 1 << "4.3%";
        QTest::newRow("whole, Greek") << false << qint64(50000) << "50.000" << 100.0 << 1 << "100,0%";
        QTest::newRow("small and no decimals") << false << qint64(999) << "999" << 29.6 << 0 << "30%";
        QTest::newRow("no grouping in a percentage") << false << qint64(1234567) << "1.234.567" << 1234.5 << 1 << "1234,5%";
        QTest::newRow("a tiny negative is no minus") << false << qint64(-1200) << "-1.200" << -0.04 << 1 << "0,0%";
    }
    void figures()
    {
        QFETCH(bool, english);
        QFETCH(qint64, count);
        QFETCH(QString, countText);
        QFETCH(double, percent);
        QFETCH(int, decimals);
        QFETCH(QString, percentText);
        I18n::setLang(english ? AppLang::en : AppLang::el);
        const auto greek = qScopeGuard([] { I18n::setLang(AppLang::el); });
        QCOMPARE(formatCount(count), countText);
        QCOMPARE(formatPercent(percent, decimals), percentText);
    }

    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("one tenth") << 0.1 << "0.1";
        QTest::newRow("sum that is not one tenth and three") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("whole number") << 1500.0 << "1500";
        QTest::newRow("negative fraction") << -23.75 << "-23.75";
        QTest::newRow("beyond whole range") << 1e20 << "1e+20";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(JsonRead::numberText(value), text);
        QCOMPARE(text.toDouble(), value);
    }

    void rowReading()
    {
        const QJsonObject row = QJsonDocument::fromJson(R"({
            "id": "b1", "lat": 38, "lng": 23.75, "count": 3, "frac": 2.5, "num_text": "12",
            "phone": null, "flag": true, "flag_text": "true", "tags": ["a", 7, null, 1.5],
            "when": "2024-03-05T09:07:00Z", "bad_when": "soon", "when_num": 5
        })").object();
        QCOMPARE(JsonRead::requiredText(row, "id"), QStringLiteral("b1"));
        QCOMPARE(JsonRead::requiredNumber(row, "lat"), 38.0);
        QCOMPARE(JsonRead::requiredInt(row, "count"), 3);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)JsonRead::requiredInt(row, "frac"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)JsonRead::requiredNumber(row, "num_text"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)JsonRead::requiredText(row, "missing"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)JsonRead::requiredText(row, "phone"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)JsonRead::requiredText(row, "lat"));
        QVERIFY(!JsonRead::textOrNull(row, "phone"));
        QVERIFY(!JsonRead::textOrNull(row, "missing"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)JsonRead::textOrNull(row, "lat"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)JsonRead::numberOrNull(row, "num_text"));
        QCOMPARE(JsonRead::numberOrNull(row, "frac").value_or(0), 2.5);
        QVERIFY(!JsonRead::lenientText(row, "lat"));
        QCOMPARE(JsonRead::lenientNumber(row, "num_text").value_or(0), 12.0);
        QCOMPARE(JsonRead::lenientNumber(row, "frac").value_or(0), 2.5);
        QVERIFY(!JsonRead::lenientNumber(row, "id"));
        QVERIFY(!JsonRead::lenientNumber(row, "phone"));
        QCOMPARE(JsonRead::flag(row, "flag", false), true);
        QCOMPARE(JsonRead::flag(row, "flag_text", false), false);
        QCOMPARE(JsonRead::flag(row, "missing", true), true);
        QCOMPARE(JsonRead::textList(row, "tags"), (QStringList{"a", "7", "1.5"}));
        QVERIFY(JsonRead::list(row, "id").isEmpty());
        QCOMPARE(JsonRead::date(row, "when"), DateTime::utc(QDate(2024, 3, 5), QTime(9, 7)));
        QVERIFY(!JsonRead::date(row, "bad_when"));
        QVERIFY(!JsonRead::date(row, "when_num"));
        QVERIFY(!JsonRead::date(row, "phone"));
    }
};

QTEST_GUILESS_MAIN(TestDates)
#include "tst_dates.moc"
