#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace gateway {

// Every setting comes from the environment and has a development default, so a plain checkout
// runs the demo; a real deployment sets its own secret and password.
struct GatewayConfig {
    quint16 port = 54380;
    QByteArray jwtSecret;
    QByteArray anonKey;
    QByteArray serviceKey;
    QString dbHost = QStringLiteral("127.0.0.1");
    quint16 dbPort = 54381;
    QString dbName = QStringLiteral("postgres");
    QString dbUser = QStringLiteral("authenticator");
    QByteArray dbPassword;
    QString anonRole = QStringLiteral("anon");
    QString schema = QStringLiteral("public");
    int maxRows = 0; // rows per table read at most; 0 = no cap (BRONTAVELA_MAX_ROWS)

    // Serving: requests run on a pool of worker threads, each with its own database connection.
    int workers = 8;                 // BRONTAVELA_WORKERS
    int statementTimeoutMs = 8000;   // BRONTAVELA_STATEMENT_TIMEOUT_MS, per statement
    int lockTimeoutMs = 3000;        // BRONTAVELA_LOCK_TIMEOUT_MS, waiting for a lock
    // The gateway's own limit on every database call (connecting included): past it the statement
    // is cancelled and the request answered 503, even when the server itself hangs.
    int dbDeadlineMs = 0;            // BRONTAVELA_DB_DEADLINE_MS; 0: the statement time-out + 2 s
    int poolWaitMs = 2000;           // BRONTAVELA_POOL_WAIT_MS, a request waiting for a free worker
    int effectiveDbDeadlineMs() const { return dbDeadlineMs > 0 ? dbDeadlineMs : statementTimeoutMs + 2000; }
    // Limits of one request; beyond them the gateway answers with an error and reads no further.
    qint64 maxBodyBytes = 10 * 1024 * 1024; // BRONTAVELA_MAX_BODY_BYTES
    int maxUrlBytes = 16 * 1024;            // BRONTAVELA_MAX_URL_BYTES
    int maxHeaderCount = 100;               // BRONTAVELA_MAX_HEADERS
    int maxHeaderBytes = 32 * 1024;         // BRONTAVELA_MAX_HEADER_BYTES, all header lines together
    int maxQueryParams = 100;               // BRONTAVELA_MAX_QUERY_PARAMS
    int maxJsonDepth = 64;                  // BRONTAVELA_MAX_JSON_DEPTH, arrays and objects in a body
    int maxEmbedDepth = 10;                 // BRONTAVELA_MAX_EMBED_DEPTH, nesting of select=rel(rel(…))
    // What one change-feed socket may hold: channels, bindings in one join, the size of one
    // message it sends, the frames queued for it that it has not read yet (past it, it is closed).
    int maxFeedChannels = 100;                     // BRONTAVELA_MAX_FEED_CHANNELS
    int maxFeedBindings = 100;                     // BRONTAVELA_MAX_FEED_BINDINGS
    qint64 maxFeedMessageBytes = 1024 * 1024;      // BRONTAVELA_MAX_FEED_MESSAGE_BYTES
    qint64 maxFeedQueuedBytes = 16 * 1024 * 1024;  // BRONTAVELA_MAX_FEED_QUEUED_BYTES
    // Connections.
    int maxConnections = 512;   // BRONTAVELA_MAX_CONNECTIONS, plain HTTP connections open at once
    int maxConnectionsPerClient = 128; // BRONTAVELA_MAX_CONNECTIONS_PER_CLIENT, of them from one address
    // The change feed's websockets have their own budget, so listeners and requests never crowd each other out.
    int maxFeedConnections = 1024;          // BRONTAVELA_MAX_FEED_CONNECTIONS
    int maxFeedConnectionsPerClient = 768;  // BRONTAVELA_MAX_FEED_CONNECTIONS_PER_CLIENT
    int firstRequestTimeoutSecs = 10; // BRONTAVELA_FIRST_REQUEST_TIMEOUT, a new connection without a request
    int idleTimeoutSecs = 30;   // BRONTAVELA_IDLE_TIMEOUT, a kept-alive connection without a request
    int requestTimeoutSecs = 15; // BRONTAVELA_REQUEST_TIMEOUT, to receive one whole request once begun

    // Auth server.
    QString siteUrl = QStringLiteral("http://127.0.0.1:3000"); // where invalid redirects fall back to
    QString jwtIssuer;          // empty: <gateway base URL>/auth/v1
    int jwtExpirySecs = 3600;
    int passwordMinLength = 12;
    int emailFrequencySecs = 60; // per address and kind of mail
    int otpExpirySecs = 3600;
    int refreshReuseSecs = 10;   // a rotated refresh token is still accepted this long
    QByteArray encryptionKey;    // TOTP secrets and outbox codes at rest
    // Folder of the local release channel: updates/stable.json and downloads/Brontavela-*.exe
    // (BRONTAVELA_UPDATES_DIR); empty: the channel answers 404.
    QString updatesDir;
    QString googleIdentities;    // "email|Display Name;…": who the local consent page offers
    // Guessing limits: a mail code dies after this many wrong tries, so does a factor challenge;
    // failures per e-mail address, per factor and per client address within the window are capped.
    int maxCodeAttempts = 5;       // BRONTAVELA_MAX_CODE_ATTEMPTS
    int rateWindowSecs = 300;      // BRONTAVELA_RATE_LIMIT_WINDOW
    // Failures count per client address and account pair, so one client guessing at one account
    // never locks out the others behind the same address; an account failing from many addresses
    // waits longer after each further failure.
    int maxFailuresPerAccount = 10; // BRONTAVELA_RATE_LIMIT_ACCOUNT: per e-mail address or factor (and address)
    int maxFailuresPerClient = 60;  // BRONTAVELA_RATE_LIMIT_CLIENT: per client address, on the accounts it failed at

    static GatewayConfig fromEnvironment(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
};

inline constexpr char kDevelopmentJwtSecret[] = "brontavela-local-development-jwt-secret-0001";
inline constexpr char kDevelopmentDbPassword[] = "brontavela-local-authenticator-0001";
inline constexpr char kDevelopmentEncryptionKey[] = "brontavela-local-auth-encryption-0001";
inline constexpr char kDevelopmentGoogleIdentities[] =
    "eleni.google@example.com|Ελένη Παπαδάκη;nikos.google@example.com|Νίκος Αντωνίου";

} // namespace gateway
