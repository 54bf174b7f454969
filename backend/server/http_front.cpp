#include "http_front.h"

#include <QJsonObject>
#include <QUrl>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gateway {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int kIoThreads = 2;
constexpr int kLightThreads = 2;
constexpr auto kLinger = std::chrono::seconds(2);

HttpResponse limitError(int status, const QString &message)
{
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

const char kBusyRefusal[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 1\r\n"
                            "Connection: close\r\nContent-Length: 39\r\n\r\n{\"message\":\"Too many open connections\"}";

// Connections open at once, overall and per client address; a slot holds one while it lives.
class ConnectionBudget {
public:
    enum class Take { Taken, ClientFull, AllFull };

    ConnectionBudget(int total, int perClient) : m_total(total), m_perClient(perClient) {}

    Take take(const std::string &client)
    {
        std::lock_guard lock(m_mutex);
        int &mine = m_byClient[client];
        if (m_open >= m_total || mine >= m_perClient) {
            const bool clientFull = mine >= m_perClient;
            if (mine == 0)
                m_byClient.erase(client);
            return clientFull ? Take::ClientFull : Take::AllFull;
        }
        ++mine;
        ++m_open;
        return Take::Taken;
    }

    // A slot beyond the cap, for a newcomer that took the place of a connection being closed
    // (whose slot comes back when it has gone).
    void takeInPlaceOf(const std::string &client)
    {
        std::lock_guard lock(m_mutex);
        ++m_byClient[client];
        ++m_open;
    }

    void give(const std::string &client)
    {
        std::lock_guard lock(m_mutex);
        --m_open;
        const auto it = m_byClient.find(client);
        if (it != m_byClient.end() && --it->second <= 0)
            m_byClient.erase(it);
    }

private:
    const int m_total;
    const int m_perClient;
    std::mutex m_mutex;
    int m_open = 0;
    std::unordered_map<std::string, int> m_byClient;
};

// Connections that may give way to a newcomer at the cap: plain connections while they wait for a
// request's headers, feed tunnels while they live. Each says when its client last sent anything
// (or it began to wait); the one quiet longest gives way.
class GiveWay {
public:
    virtual ~GiveWay() = default;
    virtual void giveWay() = 0; // closes the connection; called from any thread
};

class GiveWayList {
public:
    using Clock = std::chrono::steady_clock;

    std::uint64_t add(const std::string &client, std::weak_ptr<GiveWay> who, Clock::time_point since)
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t id = ++m_next;
        m_byClient[client][id] = Entry{std::move(who), since};
        return id;
    }
    void touch(const std::string &client, std::uint64_t id, Clock::time_point at)
    {
        std::lock_guard lock(m_mutex);
        const auto c = m_byClient.find(client);
        if (c == m_byClient.end())
            return;
        const auto e = c->second.find(id);
        if (e != c->second.end())
            e->second.since = at;
    }
    void remove(const std::string &client, std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        const auto c = m_byClient.find(client);
        if (c == m_byClient.end())
            return;
        c->second.erase(id);
        if (c->second.empty())
            m_byClient.erase(c);
    }
    // Closes the connection quiet longest, of `client` or (null) of anyone; false: none could.
    bool makeRoom(const std::string *client)
    {
        for (;;) {
            const std::optional<bool> made = makeRoomOnce(client);
            if (made)
                return *made;
        }
    }

private:
    struct Entry {
        std::weak_ptr<GiveWay> who;
        Clock::time_point since;
    };

    // True: one gave way; false: none is left; nullopt: the one chosen had just gone, try again.
    std::optional<bool> makeRoomOnce(const std::string *client)
    {
        std::shared_ptr<GiveWay> chosen;
        {
            std::lock_guard lock(m_mutex);
            std::unordered_map<std::uint64_t, Entry> *list = nullptr;
            std::unordered_map<std::uint64_t, Entry>::iterator oldest;
            auto consider = [&](std::unordered_map<std::uint64_t, Entry> &entries) {
                for (auto it = entries.begin(); it != entries.end(); ++it) {
                    if (!list || it->second.since < oldest->second.since) {
                        list = &entries;
                        oldest = it;
                    }
                }
            };
            if (client) {
                const auto c = m_byClient.find(*client);
                if (c != m_byClient.end())
                    consider(c->second);
            } else {
                for (auto &[name, entries] : m_byClient)
                    consider(entries);
            }
            if (!list)
                return false;
            chosen = oldest->second.who.lock();
            list->erase(oldest); // given way: it no longer counts, whatever it was doing
        }
        if (!chosen)
            return std::nullopt;
        chosen->giveWay();
        return true;
    }

    std::mutex m_mutex;
    std::uint64_t m_next = 0;
    std::unordered_map<std::string, std::unordered_map<std::uint64_t, Entry>> m_byClient;
};

// Takes a slot for `client`, making room at the cap by closing a connection that gives way.
bool takeSlot(ConnectionBudget &budget, GiveWayList &waiting, const std::string &client)
{
    const ConnectionBudget::Take take = budget.take(client);
    if (take == ConnectionBudget::Take::Taken)
        return true;
    if (!waiting.makeRoom(take == ConnectionBudget::Take::ClientFull ? &client : nullptr))
        return false;
    budget.takeInPlaceOf(client);
    return true;
}

struct ConnectionSlot {
    ConnectionBudget &budget;
    std::string client;
    ConnectionSlot(ConnectionBudget &b, std::string c) : budget(b), client(std::move(c)) {}
    ~ConnectionSlot() { budget.give(client); }
};

// Writes the short refusal (it fits the socket buffer) and closes.
void refuseBusy(tcp::socket &socket)
{
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(kBusyRefusal, sizeof(kBusyRefusal) - 1), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// The database workers. A request goes to the worker that went idle last, so a light or
// sequential load keeps to the few workers already warm (each keeps its database session, whose
// plans and compiled functions are made at its first use of them) and the others are woken only
// when requests overlap; when every worker is busy, requests wait in the order they came.
class WorkerPool {
public:
    // What runs after the worker is back among the idle ones (e.g. sending the answer, so that
    // the request the answer brings finds this worker idle).
    using Then = std::function<void()>;
    using Job = std::function<Then()>;

    void post(Job job)
    {
        std::unique_lock lock(m_mutex);
        if (m_stopped)
            return; // dropped outside the lock, with what it holds
        if (m_idle.empty()) {
            m_queue.push_back(std::move(job));
            return;
        }
        Idle *worker = m_idle.back();
        m_idle.pop_back();
        worker->job = std::move(job);
        worker->wake.notify_one(); // under the lock: the worker cannot leave before it is woken
    }

    // Each worker thread's loop, until stop(); a job under way is finished first.
    void run()
    {
        Idle me;
        bool waiting = false; // on the idle stack
        std::unique_lock lock(m_mutex);
        for (;;) {
            Job job;
            if (waiting) {
                me.wake.wait(lock, [&] { return bool(me.job) || m_stopped; });
                if (!me.job) {
                    std::erase(m_idle, &me);
                    return;
                }
                job = std::move(me.job); // post() took this worker off the stack
                me.job = nullptr;
                waiting = false;
            } else if (m_stopped) {
                return;
            } else if (!m_queue.empty()) {
                job = std::move(m_queue.front());
                m_queue.pop_front();
            } else {
                m_idle.push_back(&me);
                waiting = true;
                continue;
            }
            lock.unlock();
            Then then = job();
            job = nullptr;
            lock.lock();
            if (then) {
                if (!m_stopped && m_queue.empty()) {
                    m_idle.push_back(&me);
                    waiting = true;
                }
                lock.unlock();
                then();
                then = nullptr;
                lock.lock();
            }
        }
    }

    void stop()
    {
        std::deque<Job> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            for (Idle *worker : m_idle)
                worker->wake.notify_one();
            dropped.swap(m_queue);
        }
    }

private:
    struct Idle {
        std::condition_variable wake;
        Job job;
    };

    std::mutex m_mutex;
    std::vector<Idle *> m_idle; // the last one to go idle at the back
    std::deque<Job> m_queue;
    bool m_stopped = false;
};

} // namespace

struct HttpFront::Private {
    FrontLimits limits;
    Handler handler;
    // Before io: pending sessions give their slots back when io goes.
    ConnectionBudget connections;
    ConnectionBudget tunnels;
    GiveWayList waitingConnections; // plain connections waiting for a request's headers
    GiveWayList openTunnels;
    net::io_context io{kIoThreads};
    // Each worker thread runs it after its start hook (its database connection).
    WorkerPool workers;
    int workerCount = 1;
    std::function<void()> workerStart;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> ioThreads;
    std::vector<std::thread> workerThreads;
    // Requests that never touch the database: a hung database cannot queue them behind its workers.
    net::io_context light;
    net::executor_work_guard<net::io_context::executor_type> lightBusy{light.get_executor()};
    std::vector<std::thread> lightThreads;
    std::function<bool(const HttpRequest &)> isLight;
    QString tunnelPath;
    quint16 tunnelPort = 0;
    bool stopped = false;

    Private(const FrontLimits &l, int count, Handler h)
        : limits(l), handler(std::move(h)), connections(l.maxConnections, l.maxConnectionsPerClient),
          tunnels(l.maxTunnels, l.maxTunnelsPerClient), workerCount(std::max(1, count))
    {
    }

    void accept();
};

namespace {

// Passes bytes unchanged between a client and the local websocket server until either side closes.
class Tunnel : public GiveWay, public std::enable_shared_from_this<Tunnel> {
public:
    Tunnel(tcp::socket client, std::shared_ptr<ConnectionSlot> slot, GiveWayList &open)
        : m_client(std::move(client)), m_upstream(m_client.get_executor()), m_slot(std::move(slot)), m_open(open)
    {
    }
    ~Tunnel() override { m_open.remove(m_slot->client, m_id); }

    void start(quint16 port, std::string head)
    {
        m_head = std::move(head);
        auto self = shared_from_this();
        m_id = m_open.add(m_slot->client, weak_from_this(), GiveWayList::Clock::now());
        m_upstream.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port), [self](beast::error_code ec) {
            if (ec)
                return self->close();
            net::async_write(self->m_upstream, net::buffer(self->m_head), [self](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->pump(self->m_client, self->m_upstream, self->m_up);
                self->pump(self->m_upstream, self->m_client, self->m_down);
            });
        });
    }

private:
    void giveWay() override
    {
        net::post(m_client.get_executor(), [self = shared_from_this()] { self->close(); });
    }

    void pump(tcp::socket &from, tcp::socket &to, std::array<char, 16384> &buffer)
    {
        auto self = shared_from_this();
        from.async_read_some(net::buffer(buffer), [self, &from, &to, &buffer](beast::error_code ec, std::size_t n) {
            if (ec)
                return self->close();
            if (&from == &self->m_client) {
                // Once a second at most: what counts is how long the client has been silent.
                const auto now = GiveWayList::Clock::now();
                if (now - self->m_lastTouch > std::chrono::seconds(1)) {
                    self->m_lastTouch = now;
                    self->m_open.touch(self->m_slot->client, self->m_id, now);
                }
            }
            net::async_write(to, net::buffer(buffer.data(), n), [self, &from, &to, &buffer](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->pump(from, to, buffer);
            });
        });
    }

    void close()
    {
        beast::error_code ignored;
        m_client.shutdown(tcp::socket::shutdown_both, ignored);
        m_client.close(ignored);
        m_upstream.shutdown(tcp::socket::shutdown_both, ignored);
        m_upstream.close(ignored);
    }

    tcp::socket m_client;
    tcp::socket m_upstream;
    std::shared_ptr<ConnectionSlot> m_slot;
    GiveWayList &m_open;
    std::uint64_t m_id = 0;
    GiveWayList::Clock::time_point m_lastTouch = GiveWayList::Clock::now();
    std::string m_head;
    std::array<char, 16384> m_up{};
    std::array<char, 16384> m_down{};
};

class Session : public GiveWay, public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpFront::Private &front, std::shared_ptr<ConnectionSlot> slot)
        : m_stream(std::move(socket)), m_front(front), m_slot(std::move(slot)), m_timer(m_stream.get_executor()),
          m_queueTimer(m_stream.get_executor())
    {
        m_peer = QString::fromStdString(m_slot->client);
        m_client = m_slot->client;
    }
    ~Session() override { stopWaiting(); }

    void start() { readHeader(); }

    // Closes the connection if it still waits for a request's headers or body (it may have just
    // got them).
    void giveWay() override
    {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            if (self->m_waitId == 0)
                return;
            self->m_waitId = 0;
            self->close();
        });
    }

private:
    void stopWaiting()
    {
        if (m_waitId)
            m_front.waitingConnections.remove(m_client, m_waitId);
        m_waitId = 0;
    }

    const FrontLimits &limits() const { return m_front.limits; }

    void readHeader()
    {
        m_parser.emplace();
        // The request line and the header lines together; the URL and header checks below are finer.
        m_parser->header_limit(static_cast<std::uint32_t>(limits().maxUrlBytes + limits().maxHeaderBytes + 1024));
        m_parser->body_limit(static_cast<std::uint64_t>(limits().maxBodyBytes));
        m_stream.expires_never();
        arm(m_requests == 0 ? std::min(limits().firstRequestTimeoutSecs, limits().idleTimeoutSecs) : limits().idleTimeoutSecs);
        m_waitId = m_front.waitingConnections.add(m_client, weak_from_this(), GiveWayList::Clock::now());
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    // Reads run against this timer rather than the stream's own, which would close the socket:
    // a request that began and stalled still gets its 408.
    void arm(int seconds)
    {
        m_timedOut = false;
        m_timer.expires_after(std::chrono::seconds(seconds));
        m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return; // re-armed or cancelled
            self->m_timedOut = true;
            beast::error_code ignored;
            self->m_stream.socket().cancel(ignored);
        });
    }

    void onHeader(beast::error_code ec)
    {
        stopWaiting();
        if (ec)
            return onReadError(ec);
        ++m_requests;
        const auto &request = m_parser->get();
        const beast::string_view target = request.target();
        if (target.size() > std::size_t(limits().maxUrlBytes))
            return refuse(limitError(414, QStringLiteral("The request URL is longer than %1 bytes").arg(limits().maxUrlBytes)));
        int count = 0;
        qint64 bytes = 0;
        for (const auto &field : request) {
            ++count;
            bytes += qint64(field.name_string().size() + field.value().size() + 4);
        }
        if (count > limits().maxHeaderCount || bytes > limits().maxHeaderBytes) {
            return refuse(limitError(431, QStringLiteral("The request has more than %1 headers or %2 bytes of them")
                                              .arg(limits().maxHeaderCount)
                                              .arg(limits().maxHeaderBytes)));
        }
        if (const auto length = m_parser->content_length(); length && *length > std::uint64_t(limits().maxBodyBytes))
            return refuse(limitError(413, QStringLiteral("The request body is larger than %1 bytes").arg(limits().maxBodyBytes)));
        if (!m_front.tunnelPath.isEmpty() && m_front.tunnelPort) {
            const beast::string_view path = target.substr(0, target.find('?'));
            if (QLatin1String(path.data(), qsizetype(path.size())) == m_front.tunnelPath)
                return tunnel();
        }
        arm(limits().requestTimeoutSecs);
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
            http::async_write(m_stream, *proceed, [self = shared_from_this(), proceed](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    // A body that stalls holds its connection until the request time-out; at the cap it gives way
    // like a connection waiting for headers (since its request began), so stalled uploads of one
    // client cannot fill the cap either.
    void readBody()
    {
        m_waitId = m_front.waitingConnections.add(m_client, weak_from_this(), GiveWayList::Clock::now());
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->stopWaiting();
            if (ec)
                return self->onReadError(ec);
            self->handle();
        });
    }

    void onReadError(beast::error_code ec)
    {
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset)
            return close();
        if (m_timedOut) {
            // A client that began a request and stopped (half-open, or trickling bytes) is told so.
            if (m_parser && m_parser->got_some())
                return refuse(limitError(408, QStringLiteral("The request was not received in time")));
            return close();
        }
        if (ec == http::error::header_limit)
            return refuse(limitError(431, QStringLiteral("The request line or headers are too large")));
        if (ec == http::error::body_limit)
            return refuse(limitError(413, QStringLiteral("The request body is larger than %1 bytes").arg(limits().maxBodyBytes)));
        if (ec.category() == http::make_error_code(http::error::bad_target).category())
            return refuse(limitError(400, QStringLiteral("Malformed HTTP request")));
        close();
    }

    HttpRequest toRequest() const
    {
        const auto &message = m_parser->get();
        HttpRequest out;
        out.method = QByteArray(message.method_string().data(), qsizetype(message.method_string().size()));
        const QUrl url(QStringLiteral("http://127.0.0.1")
                       + QString::fromUtf8(message.target().data(), qsizetype(message.target().size())));
        out.path = url.path();
        out.rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
        for (const auto &field : message) {
            const QByteArray key = QByteArray(field.name_string().data(), qsizetype(field.name_string().size())).toLower();
            const QByteArray value(field.value().data(), qsizetype(field.value().size()));
            if (out.headers.contains(key))
                out.headers[key] += ", " + value;
            else
                out.headers.insert(key, value);
        }
        out.body = QByteArray(message.body().data(), qsizetype(message.body().size()));
        out.remoteAddress = m_peer;
        return out;
    }

    void handle()
    {
        m_keepAlive = m_parser->get().keep_alive();
        m_version = m_parser->get().version();
        // No timer runs while a worker answers: the gateway's database deadline bounds it.
        m_timer.cancel();
        HttpRequest request = toRequest();
        if (m_front.isLight && m_front.isLight(request)) {
            net::post(m_front.light, [self = shared_from_this(), request = std::move(request)] {
                self->deliver(self->respond(request));
            });
            return;
        }
        // A request no worker takes within the pool wait is answered 503 instead of queueing on.
        auto state = std::make_shared<std::atomic<int>>(kQueued);
        m_queueTimer.expires_after(std::chrono::milliseconds(std::max(1, limits().poolWaitMs)));
        m_queueTimer.async_wait([self = shared_from_this(), state](beast::error_code ec) {
            int queued = kQueued;
            if (ec || !state->compare_exchange_strong(queued, kAbandoned))
                return;
            HttpResponse busy = HttpResponse::apiError(503, QStringLiteral("PGRST003"),
                                                       QStringLiteral("Timed out acquiring connection from connection pool."));
            busy.addHeader("Retry-After", "1");
            self->write(busy, self->m_keepAlive);
        });
        m_front.workers.post([self = shared_from_this(), state, request = std::move(request)]() -> WorkerPool::Then {
            int queued = kQueued;
            if (!state->compare_exchange_strong(queued, kTaken))
                return {}; // already answered
            return [self, response = self->respond(request)]() mutable { self->deliver(std::move(response)); };
        });
    }

    // Runs on a worker (or light) thread.
    HttpResponse respond(const HttpRequest &request)
    {
        try {
            return m_front.handler(request);
        } catch (const std::exception &) {
            return limitError(500, QStringLiteral("Unexpected failure"));
        }
    }

    // The answer is written on the connection's own executor.
    void deliver(HttpResponse response)
    {
        net::post(m_stream.get_executor(), [self = shared_from_this(), response = std::move(response)] {
            self->m_queueTimer.cancel();
            if (response.delayMs <= 0)
                return self->write(response, self->m_keepAlive);
            // A slowed-down answer waits here, on the connection, not on a worker.
            self->m_queueTimer.expires_after(std::chrono::milliseconds(response.delayMs));
            self->m_queueTimer.async_wait([self, response](beast::error_code ec) {
                if (ec)
                    return self->close();
                self->write(response, self->m_keepAlive);
            });
        });
    }

    enum { kQueued, kTaken, kAbandoned };

    void refuse(const HttpResponse &response)
    {
        m_version = m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11;
        write(response, false);
    }

    void write(const HttpResponse &response, bool keepAlive)
    {
        m_timer.cancel();
        auto message = std::make_shared<http::response<http::string_body>>();
        message->version(m_version);
        message->result(static_cast<unsigned>(response.status));
        if (!response.contentType.isEmpty())
            message->set(http::field::content_type, response.contentType.toStdString());
        for (const auto &[name, value] : response.headers)
            message->insert(beast::string_view(name.constData(), std::size_t(name.size())), value.toStdString());
        message->body().assign(response.body.constData(), std::size_t(response.body.size()));
        message->content_length(std::size_t(response.body.size()));
        message->keep_alive(keepAlive);
        m_stream.expires_after(std::chrono::seconds(limits().requestTimeoutSecs));
        http::async_write(m_stream, *message, [self = shared_from_this(), message, keepAlive](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            if (keepAlive)
                return self->readHeader();
            self->finish();
        });
    }

    // Ends the connection after an answer: stop sending, then let what the client still sends
    // drain for a moment, so the answer is read rather than lost to a reset.
    void finish()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kLinger);
        drain();
    }

    void drain()
    {
        m_stream.async_read_some(net::buffer(m_scratch), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            self->drain();
        });
    }

    void close()
    {
        m_timer.cancel();
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    void tunnel()
    {
        const auto &request = m_parser->get();
        std::string head;
        head.append(request.method_string().data(), request.method_string().size()).append(" ");
        head.append(request.target().data(), request.target().size()).append(" HTTP/1.1\r\n");
        for (const auto &field : request)
            head.append(field.name_string().data(), field.name_string().size()).append(": ").append(field.value().data(), field.value().size()).append("\r\n");
        head.append("\r\n");
        // Bytes that arrived after the headers belong to the tunnelled stream.
        for (const auto buffer : beast::buffers_range(m_buffer.data()))
            head.append(static_cast<const char *>(buffer.data()), buffer.size());
        m_timer.cancel();
        // The feed's sockets live on their own budget: the plain slot goes back now.
        if (!takeSlot(m_front.tunnels, m_front.openTunnels, m_slot->client)) {
            tcp::socket socket = m_stream.release_socket();
            refuseBusy(socket);
            return;
        }
        auto feedSlot = std::make_shared<ConnectionSlot>(m_front.tunnels, m_slot->client);
        m_slot.reset();
        auto tunnel = std::make_shared<Tunnel>(m_stream.release_socket(), std::move(feedSlot), m_front.openTunnels);
        tunnel->start(m_front.tunnelPort, std::move(head));
    }

    beast::tcp_stream m_stream;
    HttpFront::Private &m_front;
    std::shared_ptr<ConnectionSlot> m_slot;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    net::steady_timer m_timer;
    net::steady_timer m_queueTimer;
    bool m_timedOut = false;
    std::array<char, 4096> m_scratch{};
    QString m_peer;
    std::string m_client;
    std::uint64_t m_waitId = 0; // in waitingConnections while it waits for headers
    int m_requests = 0;
    bool m_keepAlive = false;
    unsigned m_version = 11;
};

} // namespace

void HttpFront::Private::accept()
{
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (!stopped && acceptor.is_open())
                accept();
            return;
        }
        beast::error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        std::string client = peerError ? std::string() : peer.address().to_string();
        if (!takeSlot(connections, waitingConnections, client)) {
            // Over the cap, overall or for this address, and nothing gave way: a short refusal.
            refuseBusy(socket);
        } else {
            auto slot = std::make_shared<ConnectionSlot>(connections, std::move(client));
            std::make_shared<Session>(std::move(socket), *this, std::move(slot))->start();
        }
        accept();
    });
}

HttpFront::HttpFront(const FrontLimits &limits, int workers, Handler handler)
    : d(std::make_unique<Private>(limits, workers, std::move(handler)))
{
}

HttpFront::~HttpFront() { stop(); }

void HttpFront::setWorkerStart(std::function<void()> start)
{
    d->workerStart = std::move(start);
}

void HttpFront::setLightRoute(std::function<bool(const HttpRequest &)> isLight)
{
    d->isLight = std::move(isLight);
}

void HttpFront::setTunnel(const QString &path, quint16 port)
{
    d->tunnelPath = path;
    d->tunnelPort = port;
}

quint16 HttpFront::listen(quint16 port)
{
    beast::error_code ec;
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
    d->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        d->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor.bind(endpoint, ec);
    if (!ec)
        d->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        d->acceptor.close(ec);
        return 0;
    }
    const quint16 bound = d->acceptor.local_endpoint().port();
    for (int i = 0; i < d->workerCount; ++i) {
        d->workerThreads.emplace_back([this] {
            if (d->workerStart)
                d->workerStart();
            d->workers.run();
        });
    }
    for (int i = 0; i < kLightThreads; ++i)
        d->lightThreads.emplace_back([this] { d->light.run(); });
    d->accept();
    for (int i = 0; i < kIoThreads; ++i)
        d->ioThreads.emplace_back([this] { d->io.run(); });
    return bound;
}

void HttpFront::stop()
{
    if (d->stopped)
        return;
    d->stopped = true;
    beast::error_code ignored;
    d->acceptor.close(ignored);
    d->io.stop();
    for (std::thread &thread : d->ioThreads)
        thread.join();
    d->ioThreads.clear();
    d->workers.stop();
    for (std::thread &thread : d->workerThreads)
        thread.join();
    d->workerThreads.clear();
    d->lightBusy.reset();
    d->light.stop();
    for (std::thread &thread : d->lightThreads)
        thread.join();
    d->lightThreads.clear();
}

} // namespace gateway
