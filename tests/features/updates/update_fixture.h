/*
 * Lets a test play both the publisher of a release and the web server that hands it out. A test
 * fills a PayloadText, signs the bytes of its text(), wraps both with manifestOf() and registers
 * the result with serve(). The signature covers exact bytes, so text() must not be changed between
 * signing and wrapping. The server runs on Qt signals in the test's own thread and answers only
 * while an event loop turns. It looks each path up when the request arrives, so a test can swap
 * the answer between two requests.
 */
#pragma once

#include "update_service.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>

#include <memory>

/** A fresh Ed25519 key pair that signs like the release tool does. */
class SigningKey
{
public:
    SigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        /* Allocates the key into m_key, which must be null or a valid key at this point; the
           destructor frees it. */
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }
    /* The class owns a raw pointer, so a plain copy would free the same key twice. */
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    /** Standard base64 of the 32-byte public key. */
    [[nodiscard]] QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        /* Goes in as the room in the buffer and comes back as the bytes written. An Ed25519 public
           key is 32 bytes, which makes 44 base64 characters. */
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(raw.data()), &length);
        return raw.toBase64();
    }
    [[nodiscard]] QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        /* The digest stays null because Ed25519 does its own hashing, and OpenSSL signs with it
           only in one call over the whole message. */
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY *m_key = nullptr;
};

inline QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

/** The manifest document around payload bytes and a signature. */
inline QByteArray manifestOf(const QByteArray &payload, const QByteArray &signature)
{
    /* Base64 carries the payload through the outer JSON byte for byte, so the receiver can verify
       exactly what was signed. */
    return QJsonDocument(QJsonObject{{QStringLiteral("payload"), QString::fromLatin1(payload.toBase64())},
                                     {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}})
        .toJson(QJsonDocument::Compact);
}

/** A valid payload's text for the channel's origin; pieces are raw JSON so tests can bend them. */
struct PayloadText
{
    QByteArray schema = "1";
    QByteArray app = "\"gr.brontavela.test\"";
    QByteArray version = "\"1.2.3\"";
    QByteArray build = "7";
    /* Has no default because the address depends on the server's port. Left empty, text() writes a
       key without a value, which is not JSON. */
    QByteArray url;
    QByteArray size = "1024";
    /* Has the length and letters of a SHA-256 in hex, enough for tests that never compare it with
       a real file. */
    QByteArray sha = "\"" + QByteArray(64, 'a') + "\"";
    QByteArray notes = "\"Διορθώσεις\"";
    QByteArray notesEn = "\"Fixes\"";

    [[nodiscard]] QByteArray text() const
    {
        QByteArray out = "{\"schema\":" + schema + ",\"app\":" + app + ",\"version\":" + version + ",\"build\":" + build
            + ",\"platforms\":{\"windows\":{\"url\":" + url + ",\"size\":" + size + ",\"sha256\":" + sha + "}}";
        /* An empty piece leaves the key out altogether; a piece of two quotes writes the key with
           an empty string. */
        if (!notes.isEmpty())
            out += ",\"notes\":" + notes;
        if (!notesEn.isEmpty())
            out += ",\"notes_en\":" + notesEn;
        return out + "}";
    }
};

/** How the loopback server answers one path. */
struct ServedFile
{
    int status = 200;
    QByteArray body;
    /** Sent as is; absent when empty and lengthHeader is false. */
    QByteArray extraHeaders;
    /* Without the header, the client can tell the end of the body only by the connection closing. */
    bool lengthHeader = true;
    /** The Content-Length to announce instead of the body's own. */
    qint64 announcedLength = -1;
    /** Bytes per write, and the pause between writes. */
    int chunk = 0;
    /* The pause also comes before the first write. At 0 the writes follow each other as fast as
       the event loop turns. */
    int pauseMs = 0;
    /** Close the connection after this many body bytes (-1: send all). */
    qint64 dropAfter = -1;
    /** Send the headers and then nothing more. */
    bool stall = false;

    static ServedFile of(int status, QByteArray body)
    {
        ServedFile file;
        file.status = status;
        file.body = std::move(body);
        return file;
    }
};

/** A loopback HTTP/1.1 server that answers each path as its table says, closing after each answer. */
class UpdateServer : public QObject
{
public:
    /* No port is given, so the system picks a free one and tests running side by side do not
       collide. */
    UpdateServer() { m_server.listen(QHostAddress::LocalHost); connect(&m_server, &QTcpServer::newConnection, this, &UpdateServer::accept); }

    [[nodiscard]] QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    [[nodiscard]] QUrl url(const QString &path) const
    {
        QUrl u = origin();
        u.setPath(path);
        return u;
    }
    void serve(const QString &path, ServedFile file) { m_files.insert(path, std::move(file)); }
    /* Counts requests for unknown paths too, and gives 0 for a path never asked for. */
    [[nodiscard]] int requests(const QString &path) const { return m_counts.value(path); }
    [[nodiscard]] QByteArray lastRequest() const { return m_lastRequest; }

private:
    void accept()
    {
        /* One newConnection signal can stand for several waiting sockets, so the queue is emptied
           each time. */
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                /* The head may arrive in pieces, so nothing is answered until its closing blank
                   line is in the buffer. */
                if (!buffer->contains("\r\n\r\n"))
                    return;
                m_lastRequest = *buffer;
                /* "GET /a?b=1 HTTP/1.1" gives "/a?b=1": a query string is part of the table key. A
                   line without a target gives an empty path and so the 404 answer. */
                const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                buffer->clear();
                answer(socket, line.value(1));
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &target)
    {
        const QString path = QString::fromLatin1(target);
        ++m_counts[path];
        /* A copy, so a later serve() does not disturb an answer under way. */
        const ServedFile file = m_files.value(path, ServedFile::of(404, "missing"));
        QByteArray head = "HTTP/1.1 " + QByteArray::number(file.status) + " X\r\nConnection: close\r\n" + file.extraHeaders;
        if (file.lengthHeader)
            head += "Content-Length: " + QByteArray::number(file.announcedLength >= 0 ? file.announcedLength : file.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        /* The socket stays open, which leaves the client waiting until it gives up. */
        if (file.stall)
            return;
        const bool drop = file.dropAfter >= 0;
        /* With 400 body bytes and dropAfter 100, the head still announces 400 but only 100 follow
           before the connection breaks. */
        auto rest = std::make_shared<QByteArray>(drop ? file.body.left(file.dropAfter) : file.body);
        /* At least 1, so an empty body still gets its one tick and the connection is closed. */
        const int chunk = file.chunk > 0 ? file.chunk : int(qMax<qsizetype>(1, rest->size()));
        /* A child of the socket, so it stops and goes when the client leaves early. */
        auto *timer = new QTimer(socket);
        timer->setInterval(file.pauseMs);
        /* Each tick sends one piece: 20000 bytes with a chunk of 8000 go out as 8000, 8000 and
           4000, and the last tick closes. */
        connect(timer, &QTimer::timeout, socket, [socket, rest, chunk, drop, timer] {
            socket->write(rest->left(chunk));
            rest->remove(0, chunk);
            if (!rest->isEmpty())
                return;
            timer->stop();
            /* abort() throws away unsent bytes, so they are pushed out first; disconnectFromHost()
               waits for them by itself. */
            socket->flush();
            if (drop)
                socket->abort();
            else
                socket->disconnectFromHost();
        });
        timer->start();
    }

    QTcpServer m_server;
    QHash<QString, ServedFile> m_files;
    QHash<QString, int> m_counts;
    QByteArray m_lastRequest;
};
