/*
 * Runs HttpClient against a scripted server on the loopback interface and checks which status
 * comes back, which exception is thrown when no answer arrives, which URLs count as fit for
 * secrets, and how query values are percent-encoded. The tests are tables: a _data slot fills the
 * rows and Qt Test calls the slot of the same name once per row. Server and client are locals of
 * the test slot, so no recorded request carries over between rows. awaitTask turns the task
 * returned by send into a plain result or a thrown exception.
 */
#include "backend_errors.h"
#include "http/http_client.h"
#include "http/query_encoding.h"
#include "scripted_http_server.h"

#include <QNetworkProxy>
#include <QTest>

#include "await_task.h"

class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void answersWithAnyStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("ok") << 200;
        QTest::newRow("no content") << 204;
        QTest::newRow("redirect is not followed") << 302;
        QTest::newRow("not found") << 404;
        QTest::newRow("server error") << 503;
    }
    void answersWithAnyStatus()
    {
        QFETCH(int, status);
        ScriptedHttpServer server;
        server.setHandler([status](const RecordedRequest &) {
            // A 204 carries no body, so that row sends an empty one. The 302 points at port 1,
            // where no listener is expected, so following it would end in a failed connection
            // instead of status 302.
            ScriptedReply r = ScriptedReply::json(status, status == 204 ? QByteArray() : "{\"a\":1}");
            if (status == 302)
                r.headers.emplaceBack("Location", "http://127.0.0.1:1/elsewhere");
            return r;
        });
        HttpClient client;
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseUrl().resolved(QUrl(QStringLiteral("/x")));
        request.headers = {{"X-Test", "yes"}};
        request.body = "{\"q\":2}";
        const HttpResponse response = awaitTask(client.send(request));
        // An error status is an ordinary result: 404 and 503 arrive in response.status, while an
        // exception would have left the test before this line.
        QCOMPARE(response.status, status);
        // One request also rules out a silent retry, for example after the 503.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("x-test"), QByteArray("yes"));
        QCOMPARE(server.requests().first().body, QByteArray("{\"q\":2}"));
        QCOMPARE(response.header("content-type"), QByteArray("application/json"));
    }

    void failuresBecomeTypedErrors_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("timeout");
        QTest::newRow("refused") << "refused" << false;
        QTest::newRow("dropped") << "drop" << false;
        QTest::newRow("stalled") << "hold" << true;
    }
    void failuresBecomeTypedErrors()
    {
        QFETCH(QString, mode);
        QFETCH(bool, timeout);
        ScriptedHttpServer server;
        server.setHandler([mode](const RecordedRequest &) {
            return mode == u"drop" ? ScriptedReply::drop() : ScriptedReply::hold();
        });
        QUrl url = server.baseUrl();
        // Listening on port 0 makes the system pick a free port; once the probe is closed, a
        // connection to that number is refused.
        if (mode == u"refused") {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            url.setPort(probe.serverPort());
            probe.close();
        }
        HttpClient client;
        HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::milliseconds(200);
        bool gotTimeout = false, gotNetwork = false;
        // Handlers are tried in order, so a timeout is counted as one even if its type should
        // derive from NetworkError.
        try {
            awaitTask(client.send(request));
        } catch (const TimeoutError &) {
            gotTimeout = true;
        } catch (const NetworkError &) {
            gotNetwork = true;
        }
        // Comparing both flags also catches a send that returns normally: both stay false, which
        // fails here for the stalled row and on the next line for the other two.
        QCOMPARE(gotTimeout, timeout);
        QCOMPARE(gotNetwork, !timeout);
    }

    void secretsOnlyOverSafeUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://api.example.gr" << true;
        QTest::newRow("wss") << "wss://api.example.gr/realtime/v1/websocket" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:54380" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8000" << true;
        QTest::newRow("http localhost") << "http://localhost:8000" << true;
        // Plain http passes for loopback hosts but not for a private LAN address. In the rows
        // below, ftp fails even on loopback and https fails when the host is empty.
        QTest::newRow("http remote") << "http://api.example.gr" << false;
        QTest::newRow("http private lan") << "http://192.168.1.10" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https:///path" << false;
    }
    void secretsOnlyOverSafeUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, safe);
        QCOMPARE(HttpClient::isSafeForSecrets(QUrl(url)), safe);
    }

    void queryEncoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        // Form decoding reads a bare + as a blank, so the offset +00:00 has to travel as
        // %2B00%3A00.
        QTest::newRow("plus") << "2024-01-01T00:00:00+00:00" << QByteArray("k=2024-01-01T00%3A00%3A00%2B00%3A00");
        QTest::newRow("blank") << "a b" << QByteArray("k=a%20b");
        QTest::newRow("ampersand and equals") << "a&b=c" << QByteArray("k=a%26b%3Dc");
        QTest::newRow("greek") << "Αθήνα" << QByteArray("k=%CE%91%CE%B8%CE%AE%CE%BD%CE%B1");
        QTest::newRow("list") << "in.(\"a,b\",c)" << QByteArray("k=in.%28%22a%2Cb%22%2Cc%29");
    }
    void queryEncoding()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(encodeQuery({{QStringLiteral("k"), value}}), encoded);
        // Checks that QUrl keeps the prepared query as it is: encoding it a second time would turn
        // %2B into %252B.
        const QUrl url = urlWithQuery(QUrl(QStringLiteral("http://127.0.0.1/t")), {{QStringLiteral("k"), value}});
        QCOMPARE(url.toEncoded(), "http://127.0.0.1/t?" + encoded);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
