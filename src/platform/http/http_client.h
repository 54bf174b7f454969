#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    /** Longest silence allowed on the transfer before it is given up with a TimeoutError. */
    std::chrono::milliseconds timeout{30000};
    /**
     * Longest the whole exchange may take, however steadily the answer trickles in; none: only
     * the silence counts. Past it the request is given up with a TimeoutError.
     */
    std::optional<std::chrono::milliseconds> deadline;
    /** Backend calls carry tokens, so redirects are not followed unless asked for. */
    bool followRedirects = false;
};

struct HttpResponse
{
    int status = 0;
    /** The status line's reason phrase ("Unauthorized"), empty when the server sent none. */
    QByteArray reason;
    HttpHeaders headers;
    QByteArray body;

    /** The first header of that name, compared without case; empty when absent. */
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] bool isSuccess() const { return status >= 200 && status < 300; }
};

/**
 * Sends HTTP requests with an explicit transfer time-out. Any answer with a status comes back as
 * an HttpResponse; a failed connection throws NetworkError, a stalled one TimeoutError.
 */
class HttpClient
{
public:
    /** Uses the given access manager (not owned) or a private one. */
    explicit HttpClient(QNetworkAccessManager *manager = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request);

    [[nodiscard]] QNetworkAccessManager *manager() const { return m_manager; }

    /** Whether a URL may carry keys or tokens: https, or plain http to a loopback host only. */
    [[nodiscard]] static bool isSafeForSecrets(const QUrl &url);

private:
    QNetworkAccessManager *m_manager;
    bool m_owned;
};
