#include "json_read.h"
#include "map_records.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {
QJsonObject row(const char *json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

class TestMapRecords : public QObject
{
    Q_OBJECT
private slots:
    void pin_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("isNew");
        const QByteArray base = R"("id":"b1","lat":38.1,"lng":23,"category_id":"c9","name":"Φούρνος")";
        QTest::newRow("full") << "{" + base + R"(,"status":"client","is_new":true})" << false << int(LeadStatus::client) << true;
        QTest::newRow("status null is open") << "{" + base + R"(,"status":null})" << false << int(LeadStatus::open) << false;
        QTest::newRow("status unknown is open") << "{" + base + R"(,"status":"gone"})" << false << int(LeadStatus::open) << false;
        QTest::newRow("status missing is open") << "{" + base + "}" << false << int(LeadStatus::open) << false;
        QTest::newRow("is_new text is not new") << "{" + base + R"(,"is_new":"true"})" << false << 0 << false;
        QTest::newRow("is_new 1 is not new") << "{" + base + R"(,"is_new":1})" << false << 0 << false;
        QTest::newRow("status of a wrong type fails") << "{" + base + R"(,"status":3})" << true << 0 << false;
        QTest::newRow("numeric text lat fails") << QByteArray(R"({"id":"b1","lat":"38.1","lng":23,"category_id":"c","name":"n"})") << true << 0 << false;
        QTest::newRow("id a number fails") << QByteArray(R"({"id":7,"lat":38.1,"lng":23,"category_id":"c","name":"n"})") << true << 0 << false;
        QTest::newRow("name missing fails") << QByteArray(R"({"id":"b1","lat":38.1,"lng":23,"category_id":"c"})") << true << 0 << false;
    }
    void pin()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(int, status);
        QFETCH(bool, isNew);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, MapPin::fromRow(row(json)));
            return;
        }
        const MapPin p = MapPin::fromRow(row(json));
        QCOMPARE(p.id, QStringLiteral("b1"));
        QCOMPARE(p.lat, 38.1);
        QCOMPARE(p.lng, 23.0);
        QCOMPARE(p.categoryId, QStringLiteral("c9"));
        QCOMPARE(p.name, QStringLiteral("Φούρνος"));
        QCOMPARE(int(p.status), status);
        QCOMPARE(p.isNew, isNew);
    }

    void cluster_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("businessId");
        QTest::newRow("real total truncated") << QByteArray(R"({"lat":1,"lng":2,"total":12.9,"client":1,"rejected":0,"new_count":0})") << false << qint64(12) << QString();
        QTest::newRow("one business") << QByteArray(R"({"lat":1,"lng":2,"total":1,"client":0,"rejected":1,"new_count":1,"business_id":"b7"})") << false << qint64(1) << QStringLiteral("b7");
        QTest::newRow("business_id null") << QByteArray(R"({"lat":1,"lng":2,"total":3,"client":0,"rejected":0,"new_count":0,"business_id":null})") << false << qint64(3) << QString();
        QTest::newRow("count as text fails") << QByteArray(R"({"lat":1,"lng":2,"total":"3","client":0,"rejected":0,"new_count":0})") << true << qint64(0) << QString();
        QTest::newRow("new_count missing fails") << QByteArray(R"({"lat":1,"lng":2,"total":3,"client":0,"rejected":0})") << true << qint64(0) << QString();
        QTest::newRow("a count past the integer range fails")
            << QByteArray(R"({"lat":1,"lng":2,"total":1.2e122,"client":0,"rejected":0,"new_count":0})") << true << qint64(0) << QString();
        QTest::newRow("a count just inside the range") << QByteArray(R"({"lat":1,"lng":2,"total":-9223372036854775808,"client":0,"rejected":0,"new_count":0})")
                                                       << false << std::numeric_limits<qint64>::min() << QString();
        QTest::newRow("business_id number fails") << QByteArray(R"({"lat":1,"lng":2,"total":1,"client":0,"rejected":0,"new_count":0,"business_id":5})") << true << qint64(0) << QString();
    }
    void cluster()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(qint64, total);
        QFETCH(QString, businessId);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, MapCluster::fromRow(row(json)));
            return;
        }
        const MapCluster c = MapCluster::fromRow(row(json));
        QCOMPARE(c.total, total);
        QCOMPARE(c.lat, 1.0);
        QCOMPARE(c.businessId.value_or(QString()), businessId);
        QCOMPARE(c.businessId.has_value(), !businessId.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMapRecords)
#include "tst_map_records.moc"
