#include "await_task.h"
#include "backend_errors.h"
#include "fake_clock.h"
#include "google_places.h"
#include "json_read.h"
#include "scripted_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kKey = QStringLiteral("AIzaTestKey-0123456789_abcdefghijklmnop");

QString errorText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const BackendError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestGooglePlaces : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_nam;
    ScriptedHttpServer m_server;

    GooglePlaces *client(Scheduler *scheduler = nullptr)
    {
        auto *places = new GooglePlaces(kKey, m_server.baseUrl(), &m_nam, scheduler, this);
        return places;
    }

private slots:
    void initTestCase() { m_nam.setProxy(QNetworkProxy::NoProxy); }
    void init() { m_server.clear(); }

    void textSearchRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QByteArray>("body");
        const QByteArray name = "{\"textQuery\":\"Φούρνος \\\"Η Αθηνά\\\"";
        const QByteArray tail = ",\"languageCode\":\"el\",\"regionCode\":\"GR\",\"maxResultCount\":1,"
                                "\"locationBias\":{\"circle\":{\"center\":{\"latitude\":37.97534,\"longitude\":23.7351},"
                                "\"radius\":300.0}}}";
        QTest::newRow("with address") << std::optional(QStringLiteral("Ερμού 12, Αθήνα"))
                                      << name + ", Ερμού 12, Αθήνα\"" + tail;
        QTest::newRow("empty address") << std::optional(QString()) << name + "\"" + tail;
        QTest::newRow("no address") << std::optional<QString>() << name + "\"" + tail;
    }
    void textSearchRequest()
    {
        QFETCH(std::optional<QString>, address);
        QFETCH(QByteArray, body);
        m_server.setHandler([](const RecordedRequest &) {
            return ScriptedReply::json(200, R"({"places":[{"id":"ChIJ-first_1"},{"id":"second"}]})");
        });
        const auto id = awaitTask(client()->findPlaceId(address, QStringLiteral("Φούρνος \"Η Αθηνά\""), 37.97534, 23.7351));
        QCOMPARE(id, std::optional(QStringLiteral("ChIJ-first_1")));
        QCOMPARE(m_server.requests().size(), 1);
        const RecordedRequest &r = m_server.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/v1/places:searchText"));
        QVERIFY(r.rawQuery.isEmpty());
        QCOMPARE(QString::fromUtf8(r.body), QString::fromUtf8(body));
        QCOMPARE(r.header("X-Goog-Api-Key"), kKey.toUtf8());
        QCOMPARE(r.header("X-Goog-FieldMask"), QByteArray("places.id"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // The three headers go out in the documented order.
        QStringList order;
        for (const auto &[name, value] : r.headers) {
            if (name.startsWith("X-Goog") || name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                order << QString::fromLatin1(name).toLower();
        }
        QCOMPARE(order, (QStringList{QStringLiteral("content-type"), QStringLiteral("x-goog-api-key"),
                                     QStringLiteral("x-goog-fieldmask")}));
    }

    void textSearchReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty object") << 200 << QByteArray("{}") << std::optional<QString>() << QString();
        QTest::newRow("empty list") << 200 << QByteArray(R"({"places":[]})") << std::optional<QString>() << QString();
        QTest::newRow("first without id") << 200 << QByteArray(R"({"places":[{}]})") << std::optional<QString>() << QString();
        QTest::newRow("refused") << 403 << QByteArray(R"({"error":{"status":"PERMISSION_DENIED"}})") << std::optional<QString>()
                                 << QStringLiteral(R"(Text Search 403: {"error":{"status":"PERMISSION_DENIED"}})");
        QTest::newRow("not json") << 200 << QByteArray("<html>") << std::optional<QString>()
                                  << QStringLiteral("Text Search reply is not a JSON object");
        QTest::newRow("id not text") << 200 << QByteArray(R"({"places":[{"id":7}]})") << std::optional<QString>()
                                     << QStringLiteral("*");
    }
    void textSearchReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, error);
        m_server.setHandler([&](const RecordedRequest &) { return ScriptedReply::json(status, reply); });
        GooglePlaces *places = client();
        if (error.isEmpty()) {
            QCOMPARE(awaitTask(places->findPlaceId(std::nullopt, QStringLiteral("x"), 38, 23)), id);
            return;
        }
        const std::exception_ptr failure = failureOf(places->findPlaceId(std::nullopt, QStringLiteral("x"), 38, 23));
        QVERIFY(failure);
        if (error != u"*")
            QCOMPARE(errorText(failure), error);
    }

    void detailsRequest()
    {
        m_server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(200, R"({"id":"ChIJ_abc-1"})"); });
        const GoogleDetails d = awaitTask(client()->details(QStringLiteral("ChIJ_abc-1")));
        QCOMPARE(d, GoogleDetails{});
        const RecordedRequest &r = m_server.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QStringLiteral("/v1/places/ChIJ_abc-1"));
        QCOMPARE(r.rawQuery, QByteArray("languageCode=el&regionCode=GR"));
        QCOMPARE(r.header("X-Goog-FieldMask"), QByteArray(GooglePlaces::kDetailsFieldMask));
        QCOMPARE(r.header("X-Goog-Api-Key"), kKey.toUtf8());
        QVERIFY(r.body.isEmpty());
    }

    void refusesIdsOfAnotherForm_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("path") << QStringLiteral("../../v1/places:searchText");
        QTest::newRow("query") << QStringLiteral("abc?key=other");
        QTest::newRow("blank") << QStringLiteral("abc def");
        QTest::newRow("too long") << QString(256, u'a');
    }
    void refusesIdsOfAnotherForm()
    {
        QFETCH(QString, id);
        QVERIFY(!GooglePlaces::isValidPlaceId(id));
        const std::exception_ptr failure = failureOf(client()->details(id));
        QVERIFY(failure);
        QVERIFY_THROWS_EXCEPTION(GooglePlacesException, std::rethrow_exception(failure));
        QCOMPARE(m_server.requests().size(), 0);
        QVERIFY(GooglePlaces::isValidPlaceId(QString(255, u'a')));
    }

    void detailsParsing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<GoogleDetails>("expected");
        GoogleDetails full;
        full.displayName = QStringLiteral("Φούρνος Αθηνά");
        full.phone = QStringLiteral("21 0123 4567");
        full.websiteUri = QStringLiteral("https://fournos.example.gr/");
        full.googleMapsUri = QStringLiteral("https://maps.google.com/?cid=1");
        full.rating = 4.6;
        full.userRatingCount = 128;
        full.businessStatus = QStringLiteral("OPERATIONAL");
        full.weekdayDescriptions = {QStringLiteral("Δευτέρα: 7:00 – 15:00"), QStringLiteral("5")};
        QTest::newRow("full") << QByteArray(R"({"id":"p","displayName":{"text":"Φούρνος Αθηνά","languageCode":"el"},)"
                                            R"("nationalPhoneNumber":"21 0123 4567","internationalPhoneNumber":"+30 21 0123 4567",)"
                                            R"("websiteUri":"https://fournos.example.gr/","googleMapsUri":"https://maps.google.com/?cid=1",)"
                                            R"("rating":4.6,"userRatingCount":128.9,"businessStatus":"OPERATIONAL",)"
                                            R"("regularOpeningHours":{"weekdayDescriptions":["Δευτέρα: 7:00 – 15:00",5]}})")
                              << full;
        GoogleDetails international;
        international.phone = QStringLiteral("+30 (210) 123-4567");
        international.rating = 5;
        international.businessStatus = QStringLiteral("CLOSED_TEMPORARILY");
        QTest::newRow("international only, integer rating")
            << QByteArray(R"({"id":"p","internationalPhoneNumber":"+30 (210) 123-4567","rating":5,"businessStatus":"CLOSED_TEMPORARILY"})")
            << international;
    }
    void detailsParsing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(GoogleDetails, expected);
        m_server.setHandler([&](const RecordedRequest &) { return ScriptedReply::json(200, reply); });
        const GoogleDetails d = awaitTask(client()->details(QStringLiteral("p")));
        QCOMPARE(d, expected);
    }

    void detailsGetters()
    {
        GoogleDetails d;
        QCOMPARE(d.phoneDigits(), std::nullopt);
        QVERIFY(!d.permanentlyClosed() && !d.temporarilyClosed());
        d.phone = QStringLiteral("+30 (210) 123-4567");
        QCOMPARE(d.phoneDigits(), std::optional(QStringLiteral("+302101234567")));
        d.businessStatus = QStringLiteral("CLOSED_PERMANENTLY");
        QVERIFY(d.permanentlyClosed() && !d.temporarilyClosed());
        d.businessStatus = QStringLiteral("CLOSED_TEMPORARILY");
        QVERIFY(!d.permanentlyClosed() && d.temporarilyClosed());
    }

    void detailsErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("403") << 403 << QByteArray(R"({"error":{"code":403,"message":"API key not valid"}})")
                             << QStringLiteral(R"(Place Details 403: {"error":{"code":403,"message":"API key not valid"}})");
        QTest::newRow("404 plain text") << 404 << QByteArray("Not Found") << QStringLiteral("Place Details 404: Not Found");
        QTest::newRow("no id") << 200 << QByteArray(R"({"displayName":{"text":"x"}})") << QString();
        QTest::newRow("rating as text") << 200 << QByteArray(R"({"id":"p","rating":"4.5"})") << QString();
        QTest::newRow("name not an object") << 200 << QByteArray(R"({"id":"p","displayName":"x"})") << QString();
        QTest::newRow("hours not a list") << 200 << QByteArray(R"({"id":"p","regularOpeningHours":{"weekdayDescriptions":"x"}})") << QString();
    }
    void detailsErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        m_server.setHandler([&](const RecordedRequest &) { return ScriptedReply::json(status, reply); });
        const std::exception_ptr failure = failureOf(client()->details(QStringLiteral("p")));
        QVERIFY(failure);
        if (error.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, std::rethrow_exception(failure));
        } else {
            QVERIFY_THROWS_EXCEPTION(GooglePlacesException, std::rethrow_exception(failure));
            QCOMPARE(errorText(failure), error);
        }
    }

    void timesOutAfterFifteenSeconds()
    {
        FakeScheduler scheduler;
        m_server.setHandler([](const RecordedRequest &) { return ScriptedReply::hold(); });
        GooglePlaces *places = client(&scheduler);
        for (const bool search : {true, false}) {
            std::exception_ptr error;
            bool done = false;
            auto run = [&]() -> QCoro::Task<void> {
                try {
                    if (search)
                        co_await places->findPlaceId(std::nullopt, QStringLiteral("x"), 38, 23);
                    else
                        co_await places->details(QStringLiteral("p"));
                } catch (...) {
                    error = std::current_exception();
                }
                done = true;
            };
            auto task = run();
            QSignalSpy received(&m_server, &ScriptedHttpServer::requestReceived);
            QVERIFY(received.wait(5000));
            scheduler.advance(std::chrono::milliseconds(14999));
            QCoreApplication::processEvents();
            QVERIFY(!done);
            scheduler.advance(std::chrono::milliseconds(1));
            QTRY_VERIFY(done);
            QVERIFY_THROWS_EXCEPTION(TimeoutError, std::rethrow_exception(error));
            m_server.release(ScriptedReply::json(200, "{}"));
        }
    }

    void transportErrorsKeepTheKeyOut()
    {
        ScriptedHttpServer dropping;
        dropping.setHandler([](const RecordedRequest &) { return ScriptedReply::drop(); });
        GooglePlaces places(kKey, dropping.baseUrl(), &m_nam);
        const std::exception_ptr failure = failureOf(places.details(QStringLiteral("p")));
        QVERIFY_THROWS_EXCEPTION(NetworkError, std::rethrow_exception(failure));
        QVERIFY(!errorText(failure).contains(kKey));
    }

    void keyOnlyOverSafeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("remote http") << QStringLiteral("http://places.example.gr");
        QTest::newRow("other scheme") << QStringLiteral("ftp://places.example.gr");
    }
    void keyOnlyOverSafeAddresses()
    {
        QFETCH(QString, url);
        GooglePlaces places(kKey, QUrl(url), &m_nam);
        QVERIFY_THROWS_EXCEPTION(NetworkError, awaitTask(places.details(QStringLiteral("p"))));
        QVERIFY_THROWS_EXCEPTION(NetworkError, awaitTask(places.findPlaceId(std::nullopt, QStringLiteral("x"), 1, 2)));
    }

    void availableOnlyWithAKey()
    {
        QVERIFY(GooglePlaces(kKey, m_server.baseUrl(), &m_nam).isAvailable());
        QVERIFY(!GooglePlaces(QString(), m_server.baseUrl(), &m_nam).isAvailable());
    }
};

QTEST_GUILESS_MAIN(TestGooglePlaces)
#include "tst_google_places.moc"
