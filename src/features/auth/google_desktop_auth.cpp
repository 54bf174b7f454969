#include "google_desktop_auth.h"

#include "backend/async_wait.h"
#include "backend/backend_client.h"
#include "backend_errors.h"
#include "clock.h"
#include "config.h"
#include "i18n.h"
#include "window_focus.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>

namespace {

QString callbackPath() { return QStringLiteral("/auth/callback"); }

std::optional<GoogleDesktopOptions> &overrideOptions()
{
    static std::optional<GoogleDesktopOptions> options;
    return options;
}

/** One request line read from the browser, or none while it is incomplete or not HTTP. */
std::optional<QUrl> requestTarget(const QByteArray &head)
{
    const qsizetype end = head.indexOf("\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> parts = head.left(end).split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/"))
        return std::nullopt;
    return QUrl(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(parts[1]));
}

/** The listener of one run: the first callback request, everything else left unanswered. */
class CallbackListener : public QObject
{
public:
    QTcpServer server;
    Latch arrived;
    QPointer<QTcpSocket> callback;
    QUrlQuery query;

    CallbackListener()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    /** Drops every connection and stops listening. */
    void closeAll()
    {
        server.close();
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets) {
            socket->abort();
            socket->deleteLater();
        }
        // Lets a wait that lost to the time limit run to its end.
        if (!arrived.isOpen())
            arrived.open();
    }

private:
    void read(QTcpSocket *socket)
    {
        if (arrived.isOpen())
            return;
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        if (!head.contains("\r\n\r\n"))
            return;
        const std::optional<QUrl> target = requestTarget(head);
        // Other paths (an icon request, a probe) are passed over and stay open until the end.
        if (!target || target->path() != callbackPath())
            return;
        callback = socket;
        query = QUrlQuery(*target);
        arrived.open();
    }
};

QCoro::Task<void> answer(QTcpSocket *socket, bool success)
{
    const QByteArray body = GoogleCallback::page(success);
    QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(response);
    Latch done;
    QObject::connect(socket, &QTcpSocket::disconnected, &done, &Latch::open);
    // Sends what is still buffered, then closes.
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await done.wait();
}

AuthError googleFailure(const QString &message) { return AuthError(AuthError::Kind::Unknown, message); }

QCoro::Task<void> runFlow(BackendClient &client, const GoogleDesktopOptions &options,
                          CallbackListener &listener, Scheduler &scheduler)
{
    const QUrl address = co_await client.auth().oauthSignInUrl(QStringLiteral("google"), options.redirectUrl());
    const bool opened = options.openUrl ? options.openUrl(address) : false;
    if (!opened)
        throw googleFailure(I18n::tr(QStringLiteral("Δεν άνοιξε ο browser")));

    co_await withTimeout(listener.arrived.wait(), options.limit, scheduler);

    const QString code = listener.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    QString error = listener.query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    if (error.isEmpty())
        error = listener.query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    if (listener.callback)
        co_await answer(listener.callback, !code.isEmpty());
    if (options.bringToFront)
        options.bringToFront();
    if (code.isEmpty())
        throw googleFailure(!error.isEmpty() ? error : I18n::tr(QStringLiteral("Η σύνδεση με Google ακυρώθηκε")));
    co_await client.auth().exchangeCodeForSession(code);
}

} // namespace

QString GoogleDesktopOptions::redirectUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port) + callbackPath();
}

GoogleDesktopOptions GoogleDesktopOptions::defaults()
{
    if (overrideOptions())
        return *overrideOptions();
    GoogleDesktopOptions options;
    options.port = AppConfig::oauthPort();
    options.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    options.bringToFront = [] { bringAppToFront(); };
    return options;
}

void GoogleDesktopOptions::setDefaults(std::optional<GoogleDesktopOptions> options)
{
    overrideOptions() = std::move(options);
}

QByteArray GoogleCallback::page(bool success)
{
    const QString text = success
        ? I18n::tr(QStringLiteral("Η σύνδεση ολοκληρώθηκε. Μπορείτε να κλείσετε αυτή την καρτέλα."))
        : I18n::tr(QStringLiteral("Η σύνδεση απέτυχε."));
    return QByteArray("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                      "<body style=\"font-family:sans-serif;background:#111321;color:#eee;display:grid;"
                      "place-items:center;height:100vh\"><p>")
        + text.toHtmlEscaped().toUtf8() + "</p></body></html>";
}

QCoro::Task<void> signInWithGoogleDesktop(BackendClient &client, GoogleDesktopOptions options)
{
    auto listener = std::make_unique<CallbackListener>();
    if (!listener->server.listen(QHostAddress(QHostAddress::LocalHost), quint16(options.port)))
        throw NetworkError(listener->server.errorString(), int(listener->server.serverError()));

    Scheduler &scheduler = options.scheduler ? *options.scheduler : Scheduler::instance();
    std::exception_ptr failure;
    try {
        co_await runFlow(client, options, *listener, scheduler);
    } catch (const TimeoutError &) {
        failure = std::make_exception_ptr(
            googleFailure(I18n::tr(QStringLiteral("Έληξε ο χρόνος αναμονής για τη σύνδεση με Google"))));
    } catch (...) {
        failure = std::current_exception();
    }
    listener->closeAll();
    if (failure)
        std::rethrow_exception(failure);
}
