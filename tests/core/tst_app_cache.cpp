#include "app_cache.h"
#include "memory_preference_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

class TestAppCache : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { AppCache::reset(); }

    void withoutStoreEverythingIsEmpty()
    {
        QVERIFY(!AppCache::server());
        AppCache::writeJson(QStringLiteral("areas"), QJsonArray{1, 2});
        QVERIFY(!AppCache::readJson(QStringLiteral("areas")));
        AppCache::saveView(QStringLiteral("u1"), 38, 23.7, 12, QStringLiteral("/"));
        QVERIFY(!AppCache::lastView(QStringLiteral("u1")));

        ScopedPreferenceStore unavailable;
        AppCache::init();
        QVERIFY(!AppCache::isOpen());
        QVERIFY(!AppCache::readJson(QStringLiteral("areas")));
    }

    void initRetriesAfterFailure()
    {
        {
            ScopedPreferenceStore unavailable;
            AppCache::init();
            QVERIFY(!AppCache::isOpen());
        }
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->values.insert(QStringLiteral("server"), QStringLiteral("https://api.example.gr"));
        ScopedPreferenceStore scope(store);
        AppCache::init();
        QVERIFY(AppCache::isOpen());
        QCOMPARE(AppCache::server().value_or(QString()), QStringLiteral("https://api.example.gr"));
    }

    void jsonRoundTrip_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}, {"b", QJsonArray{"x", true}}});
        QTest::newRow("list") << QJsonValue(QJsonArray{1, 2.5, "τρία"});
        QTest::newRow("text") << QJsonValue(QStringLiteral("κείμενο \"με\" εισαγωγικά"));
        QTest::newRow("number") << QJsonValue(42);
        QTest::newRow("bool") << QJsonValue(false);
    }
    void jsonRoundTrip()
    {
        QFETCH(QJsonValue, value);
        auto store = std::make_shared<MemoryPreferenceStore>();
        ScopedPreferenceStore scope(store);
        AppCache::init();
        AppCache::writeJson(QStringLiteral("k"), value);
        QVERIFY(store->values.contains(QStringLiteral("cache.k")));
        QCOMPARE(AppCache::readJson(QStringLiteral("k")).value_or(QJsonValue()), value);
    }

    void lastView_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("zoom");
        QTest::newRow("integers accepted") << QStringLiteral(R"({"lat":38,"lng":23.7,"zoom":12,"loc":"/?a=1"})") << true << 12.0;
        QTest::newRow("reals") << QStringLiteral(R"({"lat":38.1,"lng":23.7,"zoom":12.5,"loc":""})") << true << 12.5;
        QTest::newRow("loc missing") << QStringLiteral(R"({"lat":38,"lng":23.7,"zoom":12})") << false << 0.0;
        QTest::newRow("zoom as text") << QStringLiteral(R"({"lat":38,"lng":23.7,"zoom":"12","loc":"/"})") << false << 0.0;
        QTest::newRow("not an object") << QStringLiteral("[38,23.7,12]") << false << 0.0;
        QTest::newRow("not json") << QStringLiteral("{lat:38") << false << 0.0;
    }
    void lastView()
    {
        QFETCH(QString, stored);
        QFETCH(bool, valid);
        QFETCH(double, zoom);
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->values.insert(QStringLiteral("cache.view.u1"), stored);
        ScopedPreferenceStore scope(store);
        AppCache::init();
        const auto view = AppCache::lastView(QStringLiteral("u1"));
        QCOMPARE(view.has_value(), valid);
        if (valid) {
            QCOMPARE(view->lat, stored.contains(u"38.1") ? 38.1 : 38.0);
            QCOMPARE(view->zoom, zoom);
        }
    }

    void viewsArePerUser()
    {
        auto store = std::make_shared<MemoryPreferenceStore>();
        ScopedPreferenceStore scope(store);
        AppCache::init();
        AppCache::saveView(QStringLiteral("u1"), 38, 23.7, 12, QStringLiteral("/?areas=1"));
        AppCache::saveView(QStringLiteral("u2"), 40.6, 22.9, 13.5, QStringLiteral("/"));
        AppCache::saveView(QString(), 1, 2, 3, QStringLiteral("/"));
        QCOMPARE(store->writes.size(), 2);
        QCOMPARE(store->values.value(QStringLiteral("cache.view.u1")).toString(),
                 QStringLiteral(R"({"lat":38,"lng":23.7,"zoom":12,"loc":"/?areas=1"})"));
        QCOMPARE(AppCache::lastView(QStringLiteral("u1")), (LastView{38, 23.7, 12, QStringLiteral("/?areas=1")}));
        QCOMPARE(AppCache::lastView(QStringLiteral("u2")), (LastView{40.6, 22.9, 13.5, QStringLiteral("/")}));
        QVERIFY(!AppCache::lastView(QString()));
    }

    void failingStoreIsSilent()
    {
        auto store = std::make_shared<MemoryPreferenceStore>();
        ScopedPreferenceStore scope(store);
        AppCache::init();
        store->failWritesAfter = 0;
        AppCache::writeJson(QStringLiteral("areas"), QJsonArray{1});
        store->failReads = true;
        QVERIFY(!AppCache::readJson(QStringLiteral("areas")));
        QVERIFY(!AppCache::server());
    }
};

QTEST_GUILESS_MAIN(TestAppCache)
#include "tst_app_cache.moc"
