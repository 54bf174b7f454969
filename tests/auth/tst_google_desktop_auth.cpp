// The desktop Google sign-in against a fresh local backend, with the test acting as the browser on
// the local consent page.
#include "backend/backend_client.h"
#include "backend_errors.h"
#include "fake_clock.h"
#include "google_desktop_auth.h"
#include "i18n.h"
#include "test_backend.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

namespace {

// What one request brought back. The status stays 0 when the reply has no HTTP status, as after a
// refused connection, and the location is absolute, or empty when there was no redirect.
struct Page
{
    int status = 0;
    QByteArray body;
    QUrl location;
};

/** A browser that follows redirects by hand, so every hop can be seen. */
class Browser
{
public:
    // Every request goes to the local machine, so a proxy set up on the computer must not come
    // between.
    Browser() { m_network.setProxy(QNetworkProxy::NoProxy); }

    // The address is taken by value because it is read again after the co_await, to resolve the
    // redirect.
    QCoro::Task<Page> get(QUrl url)
    {
        QNetworkRequest request(url);
        // With automatic redirects the reply would be the last page of the chain, and consent()
        // could not read the Location headers it works from.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The co_await resumes when the reply has finished; from then on this scope owns it, so
        // the body is copied into the page before it goes.
        std::unique_ptr<QNetworkReply> reply(co_await m_network.get(request));
        Page page;
        page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        page.body = reply->readAll();
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty())
            page.location = url.resolved(QUrl::fromEncoded(location));
        co_return page;
    }

    /** Follows the sign-in address to the consent page and submits one of its forms. */
    QCoro::Task<Page> consent(QUrl address, QUrlQuery choice)
    {
        Page page = co_await get(address);
        // Anything but a redirect ends the walk, and that page goes back as it is, so the caller's
        // status check shows what the server answered.
        if (page.status != 302 && page.status != 303)
            co_return page;
        // The consent page itself is never fetched: its address already holds all that is needed
        // to answer it.
        const QUrl consentPage = page.location;
        // OAuth matches an answer to the sign-in that began it through the state, so it must go
        // back unchanged with the choice.
        const QString state = QUrlQuery(consentPage).queryItemValue(QStringLiteral("state"));
        choice.addQueryItem(QStringLiteral("state"), state);
        // The leading slash replaces the whole path but keeps the host and port, and setQuery()
        // then leaves just the choice and the state as parameters.
        QUrl callback = consentPage.resolved(QUrl(QStringLiteral("/auth/v1/callback")));
        callback.setQuery(choice);
        page = co_await get(callback);
        if (page.status != 302 && page.status != 303)
            co_return page;
        // The last hop follows the backend's redirect, and its answer is the page the user would
        // be left looking at.
        co_return co_await get(page.location);
    }

private:
    QNetworkAccessManager m_network;
};

// Runs the event loop until the condition holds. It returns silently when the guard expires, so
// callers must check the condition themselves afterwards.
template<typename F>
void spin(F &&done)
{
    // Only a guard against a hung test; the flow ends as soon as its last answer arrives.
    QDeadlineTimer guard(60000);
    while (!done() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// Port 0 lets the system choose a port. The probe closes on return, which leaves the number for
// the sign-in to listen on.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Listening fails while another socket listens on the port, so this shows whether the sign-in has
// closed its listener. The probe itself lets go on return.
bool portFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

} // namespace

class GoogleDesktopAuthTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void flows_data();
    void flows();
    void timesOut();
    void browserNotOpened();
    void portTaken();

private:
    // The error stays null when the sign-in returned normally; finished tells a sign-in that ended
    // from one that still hangs when the guard expires.
    struct Outcome
    {
        bool finished = false;
        std::exception_ptr error;
    };
    Outcome run(BackendClient &client, GoogleDesktopOptions options);
    std::unique_ptr<BackendClient> newClient();

    TestBackend m_backend;
};

void GoogleDesktopAuthTest::initTestCase()
{
    I18n::setLang(AppLang::el);
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

std::unique_ptr<BackendClient> GoogleDesktopAuthTest::newClient()
{
    BackendClient::Config config;
    config.baseUrl = m_backend.baseUrl();
    config.anonKey = QString::fromLatin1(m_backend.anonKey());
    config.autoRefresh = false;
    auto client = std::make_unique<BackendClient>(config);
    bool ready = false;
    // The lambda captures nothing on purpose. Captures live in the closure, which is gone after
    // this statement, while parameters are copied into the coroutine and last through its
    // suspensions.
    [](BackendClient *c, bool *flag) -> QCoro::Task<void> {
        co_await c->initialize();
        *flag = true;
    }(client.get(), &ready);
    spin([&] { return ready; });
    return client;
}

// Nobody awaits this coroutine, so an exception would be lost; it is stored with its real type for
// the tests to rethrow.
GoogleDesktopAuthTest::Outcome GoogleDesktopAuthTest::run(BackendClient &client, GoogleDesktopOptions options)
{
    Outcome outcome;
    [](BackendClient *c, GoogleDesktopOptions o, Outcome *out) -> QCoro::Task<void> {
        try {
            co_await signInWithGoogleDesktop(*c, std::move(o));
        } catch (...) {
            out->error = std::current_exception();
        }
        // Set last, so whoever sees it true can also rely on the error being final.
        out->finished = true;
    }(&client, std::move(options), &outcome);
    spin([&] { return outcome.finished; });
    return outcome;
}

void GoogleDesktopAuthTest::flows_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("error");     // empty: signed in
    QTest::addColumn<bool>("successPage");
    QTest::newRow("chooses an account") << "eleni" << "" << true;
    QTest::newRow("stray request first") << "stray" << "" << true;
    // Here the message is a description, while the row with a bare error gets the error code
    // itself as its message.
    QTest::newRow("cancels on the consent page") << "cancel" << "The user cancelled the sign-in" << false;
    QTest::newRow("callback with nothing") << "empty" << "Η σύνδεση με Google ακυρώθηκε" << false;
    QTest::newRow("error without description") << "error" << "access_denied" << false;
    // A code wins over an error; the browser already shows success when the exchange fails.
    QTest::newRow("bad code beats error") << "badcode" << "*" << true;
}

void GoogleDesktopAuthTest::flows()
{
    QFETCH(QString, flow);
    QFETCH(QString, error);
    QFETCH(bool, successPage);

    auto client = newClient();
    Browser browser;
    const int port = freePort();
    Page shown;
    bool browserDone = false;
    int fronted = 0;
    QTcpSocket stray;

    GoogleDesktopOptions options;
    options.port = port;
    options.bringToFront = [&] { ++fronted; };
    // Stands in for the system browser: it gets the address to open and reports whether that
    // worked.
    options.openUrl = [&](const QUrl &address) {
        // The browser starts from the event loop, so openUrl returns before the first request is
        // made. The address is copied because the reference ends with the call; the rest are
        // locals that outlive the browser.
        QTimer::singleShot(0, [&, address] {
            [](Browser *b, QString f, QUrl a, int p, Page *out, bool *done, QTcpSocket *s) -> QCoro::Task<void> {
                const QUrl listener(QStringLiteral("http://127.0.0.1:%1").arg(p));
                if (f == u"stray") {
                    // An icon request that never gets an answer must not end the wait.
                    s->connectToHost(QHostAddress::LocalHost, quint16(p));
                    // The socket buffers this until the connection is made. It stays open to the
                    // end of the test, so the listener has to finish with a silent client still
                    // connected.
                    s->write("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                }
                // The login hint names the account whose email the session is compared with at the
                // end.
                if (f == u"eleni" || f == u"stray")
                    *out = co_await b->consent(a, QUrlQuery(QStringLiteral("login_hint=eleni.google@example.com&code=consent")));
                else if (f == u"cancel")
                    *out = co_await b->consent(a, QUrlQuery(QStringLiteral("error=access_denied")));
                else if (f == u"empty")
                    *out = co_await b->get(listener.resolved(QUrl(QStringLiteral("/auth/callback"))));
                else if (f == u"error")
                    *out = co_await b->get(listener.resolved(QUrl(QStringLiteral("/auth/callback?error=access_denied"))));
                else
                    *out = co_await b->get(listener.resolved(QUrl(QStringLiteral("/auth/callback?error=x&code=not-a-real-code&error_description=y"))));
                *done = true;
            }(&browser, flow, address, port, &shown, &browserDone, &stray);
        });
        return true;
    };

    const Outcome outcome = run(*client, options);
    QVERIFY(outcome.finished);
    // The sign-in can end before the browser has read its page, so the page is looked at only
    // after this second wait.
    spin([&] { return browserDone; });
    QVERIFY(browserDone);
    QCOMPARE(shown.status, 200);
    QCOMPARE(QString::fromUtf8(shown.body).contains(successPage ? QStringLiteral("Η σύνδεση ολοκληρώθηκε. Μπορείτε να κλείσετε αυτή την καρτέλα.")
                                                                : QStringLiteral("Η σύνδεση απέτυχε.")), true);
    QVERIFY(shown.body.contains("background:#111321"));
    // The window comes forward once whether the sign-in worked or not, because in each row the
    // browser came back.
    QCOMPARE(fronted, 1);
    QVERIFY(portFree(port));
    if (flow == u"stray")
        QCOMPARE(stray.bytesAvailable(), 0); // passed over, never answered

    if (error.isEmpty()) {
        QVERIFY(!outcome.error);
        QVERIFY(client->auth().currentSession());
        QCOMPARE(client->auth().currentSession()->user().email(), QStringLiteral("eleni.google@example.com"));
        return;
    }
    QVERIFY(outcome.error);
    QVERIFY(!client->auth().currentSession());
    // An exception of another type is not caught here and leaves the test function.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AuthError &failure) {
        if (error != u"*") {
            QCOMPARE(failure.message(), error);
            // These failures arise without an HTTP answer to report. The bad code is left out, as
            // its failure comes from the exchange.
            QVERIFY(!failure.status());
        }
    }
}

void GoogleDesktopAuthTest::timesOut()
{
    auto client = newClient();
    FakeScheduler scheduler;
    const int port = freePort();
    int fronted = 0;
    GoogleDesktopOptions options;
    options.port = port;
    options.limit = std::chrono::seconds(30);
    options.scheduler = &scheduler;
    options.bringToFront = [&] { ++fronted; };
    bool opened = false;
    options.openUrl = [&](const QUrl &) {
        opened = true;
        return true;
    };
    Outcome outcome;
    // run() cannot be used here: it would wait for the end, while this test has to move the clock
    // in the middle.
    [](BackendClient *c, GoogleDesktopOptions o, Outcome *out) -> QCoro::Task<void> {
        try {
            co_await signInWithGoogleDesktop(*c, std::move(o));
        } catch (...) {
            out->error = std::current_exception();
        }
        out->finished = true;
    }(client.get(), options, &outcome);
    spin([&] { return opened; });
    QVERIFY(opened);
    // Lets work queued behind openUrl run before the clock moves.
    QCoreApplication::processEvents();
    // At 29 of the 30 seconds the sign-in must still wait and hold its port; one more second
    // reaches the limit.
    scheduler.advance(std::chrono::seconds(29));
    QVERIFY(!outcome.finished);
    QVERIFY(!portFree(port));
    scheduler.advance(std::chrono::seconds(1));
    spin([&] { return outcome.finished; });
    QVERIFY(outcome.finished);
    QVERIFY(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AuthError &failure) {
        QCOMPARE(failure.message(), QStringLiteral("Έληξε ο χρόνος αναμονής για τη σύνδεση με Google"));
    }
    // No browser ever came back, so there was nothing to bring the window forward for.
    QCOMPARE(fronted, 0);
    QVERIFY(portFree(port));
}

void GoogleDesktopAuthTest::browserNotOpened()
{
    auto client = newClient();
    GoogleDesktopOptions options;
    options.port = freePort();
    // A false answer must end the sign-in at once, with its listener closed, instead of waiting
    // for the limit.
    options.openUrl = [](const QUrl &) { return false; };
    const Outcome outcome = run(*client, options);
    QVERIFY(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AuthError &failure) {
        QCOMPARE(failure.message(), QStringLiteral("Δεν άνοιξε ο browser"));
    }
    QVERIFY(portFree(options.port));
}

void GoogleDesktopAuthTest::portTaken()
{
    auto client = newClient();
    // Holds the port for the whole test, so the sign-in cannot listen on it.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    GoogleDesktopOptions options;
    options.port = holder.serverPort();
    bool opened = false;
    // The assignment both records the call and returns true.
    options.openUrl = [&](const QUrl &) { return opened = true; };
    const Outcome outcome = run(*client, options);
    // The port is needed before the browser is sent off; otherwise the user would sign in with
    // nobody listening for the answer.
    QVERIFY(!opened);
    QVERIFY(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const NetworkError &) {
    } catch (...) {
        QFAIL("a socket failure was expected");
    }
}

QTEST_MAIN(GoogleDesktopAuthTest)
#include "tst_google_desktop_auth.moc"
