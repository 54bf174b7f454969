#pragma once

#include "http_types.h"

#include <QString>

#include <functional>
#include <memory>

namespace gateway {

// What one connection and one request may take before the front refuses it.
struct FrontLimits {
    qint64 maxBodyBytes = 10 * 1024 * 1024;
    int maxUrlBytes = 16 * 1024;
    int maxHeaderCount = 100;
    int maxHeaderBytes = 32 * 1024;
    int maxConnections = 512;          // plain HTTP connections
    int maxConnectionsPerClient = 128; // of them from one client address
    int maxTunnels = 1024;             // tunnelled (change feed) connections, a budget of their own
    int maxTunnelsPerClient = 768;
    int poolWaitMs = 2000;             // a request waiting for a free worker; then 503
    int firstRequestTimeoutSecs = 10; // a new connection, until its first request's headers are in
    int idleTimeoutSecs = 30;    // until the next request's headers are in
    int requestTimeoutSecs = 15; // to receive a body, and to send an answer
};

// The HTTP/1.1 front of the gateway (Boost.Beast on Asio). A few threads read and write every
// connection; each complete request is handed to a pool of worker threads, so one slow request
// holds one worker and never the others or the sockets. The worker that went idle last takes the
// next request: one client's requests one after another stay on one worker (and its database
// session), and more workers are woken only as requests overlap. Limits are enforced while reading:
// a request over a limit is answered with 400, 408, 413, 414 or 431 and its connection closed.
// At the connection cap (overall, or from one client address) a new connection takes the place
// of the one that has waited longest for a request's headers or body (of that address, or of
// anyone at the overall cap), and a new feed connection that of the feed connection whose client
// has been silent longest, so sockets left open or half-open never shut the others out (every
// local client shares 127.0.0.1). Only when every connection is being answered is the newcomer
// answered 503, as are requests that find no free worker within the pool wait. Requests the light route picks (they
// never touch the database) run on a pool of their own. `Connection: close` and HTTP/1.0 end the
// connection after the answer. Requests for `tunnelPath` (the change feed's websocket) are passed
// through unchanged, in both directions, to a server on this machine's `tunnelPort`.
class HttpFront {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpFront(const FrontLimits &limits, int workers, Handler handler);
    ~HttpFront();
    HttpFront(const HttpFront &) = delete;
    HttpFront &operator=(const HttpFront &) = delete;

    void setTunnel(const QString &path, quint16 port);
    void setLightRoute(std::function<bool(const HttpRequest &)> isLight);
    // Runs first on each worker thread, before it takes requests (e.g. to open its connection).
    void setWorkerStart(std::function<void()> start);
    // Starts serving on 127.0.0.1:`port` (0: any free port); the bound port, or 0 on failure.
    quint16 listen(quint16 port);
    void stop();

    struct Private; // the connections reach it too

private:
    std::unique_ptr<Private> d;
};

} // namespace gateway
