/*
 * Sends one HTTP exchange per send call and sorts its end into a response, a TimeoutError or a
 * NetworkError. The request is copied into a QNetworkRequest, two separate limits are armed, and
 * the coroutine sleeps until the reply finishes. isSafeForSecrets stands apart: send does not
 * consult it, so callers ask it themselves before attaching keys or tokens.
 */
#include "http_client.h"

#include "backend_errors.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClient::HttpClient(QNetworkAccessManager *manager)
    : m_manager(manager ? manager : new QNetworkAccessManager()), m_owned(manager == nullptr)
{
}

HttpClient::~HttpClient()
{
    if (m_owned)
        delete m_manager;
}

bool HttpClient::isSafeForSecrets(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https" || scheme == u"wss")
        return true;
    if (scheme != u"http" && scheme != u"ws")
        return false;
    if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    QNetworkRequest nr(request.url);
    for (const auto &[key, value] : request.headers)
        nr.setRawHeader(key, value);
    nr.setTransferTimeout(int(request.timeout.count()));
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                            : QNetworkRequest::ManualRedirectPolicy);

    // The coroutine may resume from inside the reply's own finished signal, so the reply is
    // deleted later by the event loop, not on the spot.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_manager->sendCustomRequest(nr, request.method, request.body),
        [](QNetworkReply *r) { r->deleteLater(); });
    QTimer deadline;
    bool overran = false;
    if (request.deadline) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&overran, r = reply.get()] {
            overran = true;
            r->abort();
        });
        deadline.start(*request.deadline);
    }
    co_await reply.get();
    deadline.stop();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Must come before the status check: an exchange aborted after its headers already has a
    // status and would pass for a complete answer. With a timeout of 30000 and a deadline of
    // 60000, the message names 60000 only if the deadline timer fired.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw TimeoutError(QStringLiteral("%1 %2: no answer within %3 ms")
                               .arg(QString::fromLatin1(request.method),
                                    request.url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
                               .arg(overran ? request.deadline->count() : request.timeout.count()));
    // A 404 also sets the reply's error, but its status makes it an ordinary response.
    if (!statusAttr.isValid() || statusAttr.toInt() <= 0)
        throw NetworkError(reply->errorString(), int(error));

    HttpResponse response;
    response.status = statusAttr.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}
