#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

/** One request as the loopback server received it. */
struct RecordedRequest
{
    QByteArray method;
    QString path;
    QByteArray rawQuery; ///< exactly as sent, still encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] bool hasHeader(QByteArrayView name) const;
    /** Decoded query items in order ("+" kept as "+", as a strict reader sees it). */
    [[nodiscard]] QList<QPair<QString, QString>> query() const;
    [[nodiscard]] QString queryValue(const QString &key) const;
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

struct ScriptedReply
{
    enum class Action { Answer, Hold, Drop };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Action action = Action::Answer;
    /** The status line's reason phrase. */
    QByteArray reason = "Scripted";

    static ScriptedReply json(int status, const QByteArray &body);
    static ScriptedReply hold() { return {0, {}, {}, Action::Hold}; }
    static ScriptedReply drop() { return {0, {}, {}, Action::Drop}; }
};

/**
 * A minimal HTTP/1.1 server on 127.0.0.1 for scripted answers: every request is recorded and
 * answered by the handler; Hold keeps the request open until release(), Drop closes the
 * connection without an answer.
 */
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    ScriptedHttpServer();
    [[nodiscard]] QUrl baseUrl() const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    [[nodiscard]] QList<RecordedRequest> requestsTo(const QString &path) const;
    void clear() { m_requests.clear(); }
    [[nodiscard]] int heldCount() const { return int(m_held.size()); }
    /** Answers the oldest held request. */
    void release(const ScriptedReply &reply);

signals:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket *socket);
    static void answer(QTcpSocket *socket, const ScriptedReply &reply);

    QTcpServer m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};
