// The real application in the host, in this process, with the system's secure store: where does the
// first location lead? Modes: "signed-out" (nothing stored), "seed" (stores a session, then ends),
// "seeded" (a stored session). Runs inside a private session bus with a throw-away keyring.
#include "host.h"
#include "server_preference.h"
#include "stores/keychain_secure_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Nothing listens here: the factor-policy call fails at once, which the redirect tolerates.
const QString backend = QStringLiteral("http://127.0.0.1:9");

// The session as JSON text, with a token built on the spot. The expiry stands both in the token's
// exp claim and in expires_at, and both take the same value so that the two cannot disagree.
QString sessionText()
{
    const auto part = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // Seconds since the epoch, about 110 years after it. The value is beyond a signed 32-bit
    // integer (2,147,483,647), hence the 64-bit type.
    const qint64 expires = 3'500'000'000;
    const QJsonObject claims{{QStringLiteral("sub"), QStringLiteral("user-run")},
                             {QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("aal"), QStringLiteral("aal1")},
                             {QStringLiteral("exp"), expires}};
    const QString token = QString::fromLatin1(part(R"({"alg":"HS256","typ":"JWT"})") + '.'
                                              + part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.'
                                              + part("sig"));
    const QJsonObject session{{QStringLiteral("access_token"), token},
                              {QStringLiteral("refresh_token"), QStringLiteral("r")},
                              {QStringLiteral("token_type"), QStringLiteral("bearer")},
                              {QStringLiteral("expires_in"), 3600},
                              {QStringLiteral("expires_at"), expires},
                              {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("user-run")}}}};
    return QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact));
}

// Runs under a plain QCoreApplication of its own, since this mode never gets to Host::run. Returns
// 0 only after the write has finished.
int seed(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KeychainSecureStore store;
    int code = 1;
    // QCoreApplication::exit does nothing before the event loop runs. The zero timer starts the
    // write from inside exec(), so even a write that ends at once can stop the loop.
    QTimer::singleShot(0, [&] {
        // The coroutine takes parameters and captures nothing: captures would live in the
        // temporary lambda, which is gone once the write suspends. The references stay good
        // because seed() remains in exec() until the coroutine calls exit.
        [](KeychainSecureStore &store, int &code) -> QCoro::Task<> {
            try {
                // The key ends in the same address that main() writes as the server preference, so
                // seeding and the seeded run must share that constant.
                co_await store.write(QStringLiteral("brontavela.auth.v2.") + backend, sessionText());
                code = 0;
            } catch (const std::exception &error) {
                std::fprintf(stderr, "FAIL: the session cannot be stored: %s\n", error.what());
            }
            // Reached after success and failure alike; without it exec() would not return.
            QCoreApplication::exit(code);
        }(store, code);
    });
    app.exec();
    return code;
}

/** Follows the frame by its properties: the test sees the application only through the window. */
class Watcher : public QObject
{
    Q_OBJECT
public:
    Watcher(QQuickView &view, QObject *frame) : m_view(view), m_frame(frame)
    {
        // Connected by name, as only a QObject is known here. A misspelt signal or slot still
        // compiles and shows up only as a warning at run time.
        connect(frame, SIGNAL(appChanged()), this, SLOT(follow()));
        if (QObject *startup = frame->property("startup").value<QObject *>()) {
            m_startup = startup;
            connect(startup, SIGNAL(stateChanged()), this, SLOT(started()));
        }
        // The router may exist and start-up may be over before the connections are made, and those
        // signals will not come again. Both slots therefore run once by hand.
        follow();
        started();
    }
    // The first non-empty location, or empty when the run ended without one.
    QString reached;
    QString failure;

public slots:
    // Can run repeatedly. A router already followed is skipped, so moved() is not connected to it
    // twice; a new one is asked for its location at once, as it may have one already.
    void follow()
    {
        QObject *app = m_frame->property("app").value<QObject *>();
        QObject *router = app ? app->property("router").value<QObject *>() : nullptr;
        if (!router || router == m_router)
            return;
        m_router = router;
        connect(router, SIGNAL(locationChanged()), this, SLOT(moved()));
        moved();
    }
    // Only the first location counts: later moves return early, and the window is closed as soon
    // as the answer is known.
    void moved()
    {
        const QString location = m_router ? m_router->property("location").toString() : QString();
        if (location.isEmpty() || !reached.isEmpty())
            return;
        reached = location;
        m_view.close();
    }
    void started()
    {
        // The enum's keys: Starting, App, MissingConfig, Failed.
        const int state = m_startup ? m_startup->property("state").toInt() : 0;
        // MissingConfig and Failed lead to no location, so waiting on would be pointless. The
        // state and its message are kept for main() to report.
        if (state == 2 || state == 3) {
            failure = QStringLiteral("start-up ended in state %1: %2")
                          .arg(state)
                          .arg(m_startup->property("failureMessage").toString());
            m_view.close();
        }
    }

private:
    QQuickView &m_view;
    QObject *m_frame;
    QObject *m_startup = nullptr;
    QObject *m_router = nullptr;
};

} // namespace

// Exit codes: 0 when the expected location was reached or the seed was stored, 1 for a failure, 2
// for an unknown mode.
int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "seed")
        return seed(argc, argv);
    if (mode != "signed-out" && mode != "seeded") {
        std::fprintf(stderr, "usage: tst_app_run signed-out|seed|seeded\n");
        return 2;
    }
    const QString expected = mode == "seeded" ? QStringLiteral("/") : QStringLiteral("/login");

    // The "server" preference points the application at this machine.
    QTemporaryDir config;
    // Has to be set before Host::run, so that the application looks for its preferences in the
    // temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (!writeServerPreference(config.path(), backend))
        return 1;

    // Declared out here because the callback fills it during the run and its results are read
    // after Host::run has returned.
    std::unique_ptr<Watcher> watcher;
    QString failure;
    Host::Options options;
    options.dataDir = QStringLiteral(BRONTAVELA_DATA_DIR);
    options.onFirstFrame = [&](QQuickView &view) {
        const auto *scene = view.findChild<QQuickItem *>(QStringLiteral("appRoot"));
        QObject *frame = scene ? scene->property("frame").value<QObject *>() : nullptr;
        if (!frame) {
            failure = QStringLiteral("no application frame in the root scene");
            view.close();
            return;
        }
        watcher = std::make_unique<Watcher>(view, frame);
    };
    const int code = Host::run(argc, argv, options);
    // The most specific reason wins: a missing frame, then a failed start-up, then a wrong
    // location, and last the host's exit code.
    if (watcher && failure.isEmpty())
        failure = watcher->failure;
    const QString reached = watcher ? watcher->reached : QString();
    watcher.reset();
    if (failure.isEmpty() && reached != expected)
        failure = QStringLiteral("the first location is \"%1\", not \"%2\"").arg(reached, expected);
    if (code != 0 && failure.isEmpty())
        failure = QStringLiteral("the host ended with %1").arg(code);
    // A good signed-out run prints "signed-out: reached /login"; a bad one has "FAIL: " and the
    // reason after the mode.
    std::fprintf(stderr, "%s: %s\n", mode.constData(),
                 failure.isEmpty() ? qPrintable(QStringLiteral("reached ") + reached) : qPrintable(QStringLiteral("FAIL: ") + failure));
    return failure.isEmpty() ? 0 : 1;
}

#include "tst_app_run.moc"
