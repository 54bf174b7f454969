#include "test_backend.h"

#include "db.h"
#include "gateway_config.h"
#include "jwt.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

#include <algorithm>

#include <signal.h>
#include <sys/types.h>

namespace {

const char kSourceDir[] = BRONTAVELA_SOURCE_DIR;
const char kGatewayBin[] = BRONTAVELA_GATEWAY_BIN;

// The first port the kernel hands to outgoing connections. Any other test's client can take a
// port of that range between our check and the server's bind; ports below it only listeners take.
int ephemeralLow()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt();
}

} // namespace

QList<quint16> TestBackend::freePorts(int count)
{
    constexpr int kLowest = 20000;
    const int high = ephemeralLow();
    // Holding all listeners open until every port is known keeps them distinct.
    QList<std::shared_ptr<QTcpServer>> servers;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_shared<QTcpServer>();
        bool bound = false;
        for (int attempt = 0; attempt < 50 && !bound && high > kLowest + 1000; ++attempt)
            bound = server->listen(QHostAddress::LocalHost, quint16(QRandomGenerator::global()->bounded(kLowest, high)));
        if (!bound && !server->listen(QHostAddress::LocalHost, 0))
            return {};
        ports << server->serverPort();
        servers << server;
    }
    return ports;
}

namespace {

// Another test program's server can still take a port we found free before ours binds it.
bool portTaken(const QString &output)
{
    return output.contains(QLatin1String("Address already in use")) || output.contains(QLatin1String("cannot listen on"));
}

} // namespace

TestBackend::TestBackend() = default;

TestBackend::~TestBackend()
{
    stop();
}

QString TestBackend::runScript(const QStringList &args, bool *ok)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRONTAVELA_BACKEND_DIR"), m_dir->path());
    env.insert(QStringLiteral("BRONTAVELA_PG_PORT"), QString::number(m_pgPort));
    env.insert(QStringLiteral("BRONTAVELA_GATEWAY_PORT"), QString::number(m_gatewayPort));
    env.insert(QStringLiteral("BRONTAVELA_GATEWAY_BIN"), QString::fromUtf8(kGatewayBin));
    env.insert(QStringLiteral("BRONTAVELA_PG_FAST"), QStringLiteral("1"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QString::fromUtf8(kSourceDir) + QStringLiteral("/scripts/backend"), args);
    const bool finished = script.waitForFinished(180000);
    const QString output = QString::fromUtf8(script.readAll());
    *ok = finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    return output;
}

bool TestBackend::pauseDatabase(bool paused)
{
    if (!m_dir)
        return false;
    QFile pidFile(m_dir->path() + QStringLiteral("/pg/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    if (postmaster <= 0)
        return false;
    QList<pid_t> pids{postmaster};
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(postmaster));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &pid : children.readAll().split(' ')) {
            if (pid.trimmed().toInt() > 0)
                pids << pid_t(pid.trimmed().toInt());
        }
    }
    // The server first when stopping (no new backends), last when resuming.
    if (!paused)
        std::reverse(pids.begin(), pids.end());
    bool ok = true;
    for (const pid_t pid : pids)
        ok = ::kill(pid, paused ? SIGSTOP : SIGCONT) == 0 && ok;
    return ok;
}

bool TestBackend::start(const QString &setupSql, int seedSize)
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/brontavela-backend-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QStringList args{QStringLiteral("start"), QStringLiteral("--no-gateway")};
    if (seedSize > 0)
        args << QStringLiteral("--seed-size") << QString::number(seedSize);
    else
        args << QStringLiteral("--no-seed");
    // The cluster's folder stays between tries: a retry starts it on another port and goes on
    // with the schema files where they stopped.
    for (int attempt = 1;; ++attempt) {
        const QList<quint16> ports = freePorts(2);
        if (ports.size() != 2) {
            m_error = QStringLiteral("no free ports");
            return false;
        }
        m_pgPort = ports[0];
        m_gatewayPort = ports[1];
        bool ok = false;
        const QString output = runScript(args, &ok);
        m_pgStarted = true;
        if (ok)
            break;
        if (attempt < 4 && portTaken(output))
            continue;
        m_error = QStringLiteral("scripts/backend start failed:\n") + output;
        return false;
    }
    m_super = std::make_unique<gateway::PgConnection>();
    gateway::PgConnection::Options options;
    options.host = m_dir->path() + QStringLiteral("/run");
    options.port = m_pgPort;
    options.dbName = QStringLiteral("postgres");
    options.user = QStringLiteral("postgres");
    gateway::PgError pgError;
    if (!m_super->open(options, &pgError)) {
        m_error = QStringLiteral("superuser connection failed: ") + pgError.message;
        return false;
    }
    if (!setupSql.isEmpty() && !exec(setupSql, &m_error))
        return false;

    for (int attempt = 1;; ++attempt) {
        QString output;
        if (startGateway(&output))
            return true;
        if (attempt < 4 && portTaken(output)) {
            const QList<quint16> ports = freePorts(1);
            if (!ports.isEmpty()) {
                m_gatewayPort = ports[0];
                continue;
            }
        }
        m_error = output;
        return false;
    }
}

bool TestBackend::startGateway(QString *error)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRONTAVELA_GATEWAY_PORT"), QString::number(m_gatewayPort));
    env.insert(QStringLiteral("BRONTAVELA_DB_HOST"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("BRONTAVELA_DB_PORT"), QString::number(m_pgPort));
    env.insert(QStringLiteral("BRONTAVELA_DB_NAME"), QStringLiteral("postgres"));
    env.insert(QStringLiteral("BRONTAVELA_DB_USER"), QStringLiteral("authenticator"));
    for (auto it = m_gatewaySettings.cbegin(); it != m_gatewaySettings.cend(); ++it)
        env.insert(it.key(), it.value());
    m_gateway.setProcessEnvironment(env);
    // Its request log goes to a file: nobody reads a pipe once the test runs.
    const QString logPath = m_dir->path() + QStringLiteral("/gateway.log");
    m_gateway.setStandardOutputFile(logPath);
    m_gateway.setStandardErrorFile(logPath, QIODevice::Append);
    m_gateway.start(m_gatewayProgram.isEmpty() ? QString::fromUtf8(kGatewayBin) : m_gatewayProgram, {});
    if (!m_gateway.waitForStarted(10000)) {
        *error = QStringLiteral("the gateway did not start");
        return false;
    }
    QFile log(logPath);
    QDeadlineTimer deadline(30000);
    while (true) {
        QByteArray text;
        if (log.open(QIODevice::ReadOnly)) {
            text = log.readAll();
            log.close();
        }
        if (text.contains("listening on"))
            return true;
        if (m_gateway.state() != QProcess::Running || deadline.hasExpired()) {
            *error = QStringLiteral("the gateway did not come up:\n") + QString::fromUtf8(text);
            if (m_gateway.state() != QProcess::NotRunning) {
                m_gateway.kill();
                m_gateway.waitForFinished(5000);
            }
            return false;
        }
        m_gateway.waitForFinished(100);
    }
}

bool TestBackend::setGatewayDown(bool down)
{
    if (!m_dir)
        return false;
    if (!down)
        return m_gateway.state() == QProcess::Running || startGateway(&m_error);
    if (m_gateway.state() != QProcess::NotRunning) {
        m_gateway.terminate();
        if (!m_gateway.waitForFinished(10000)) {
            m_gateway.kill();
            m_gateway.waitForFinished(5000);
        }
    }
    return true;
}

void TestBackend::stop()
{
    if (m_gateway.state() != QProcess::NotRunning) {
        m_gateway.terminate();
        if (!m_gateway.waitForFinished(10000)) {
            m_gateway.kill();
            m_gateway.waitForFinished(5000);
        }
    }
    m_super.reset();
    if (m_pgStarted) {
        bool ok = false;
        runScript({QStringLiteral("stop")}, &ok);
        m_pgStarted = false;
    }
    m_dir.reset();
}

QUrl TestBackend::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_gatewayPort));
}

QUrl TestBackend::restUrl(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + QStringLiteral("/rest/v1/") + pathAndQuery, QUrl::StrictMode);
}

QByteArray TestBackend::jwtSecret() const
{
    return gateway::GatewayConfig::fromEnvironment().jwtSecret;
}

QByteArray TestBackend::anonKey() const
{
    return gateway::GatewayConfig::fromEnvironment().anonKey;
}

QByteArray TestBackend::serviceKey() const
{
    return gateway::GatewayConfig::fromEnvironment().serviceKey;
}

bool TestBackend::exec(const QString &sql, QString *error)
{
    if (!m_super) {
        if (error)
            *error = QStringLiteral("not started");
        return false;
    }
    // Several statements in one string go through the simple protocol.
    const gateway::PgOutcome outcome = m_super->execScript(sql.toUtf8());
    if (!outcome.ok && error)
        *error = outcome.error.sqlstate + QStringLiteral(": ") + outcome.error.message;
    return outcome.ok;
}

QByteArray TestBackend::value(const QString &sql, QString *error)
{
    if (!m_super)
        return {};
    const gateway::PgOutcome outcome = m_super->execScript(sql.toUtf8());
    if (!outcome.ok) {
        if (error)
            *error = outcome.error.sqlstate + QStringLiteral(": ") + outcome.error.message;
        return {};
    }
    return outcome.result.rows() > 0 ? outcome.result.value(0, 0) : QByteArray();
}

QString TestBackend::createUser(const QString &email, bool confirmed)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString quoted = email;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    exec(QStringLiteral("insert into auth.users (id, email, email_confirmed_at) values ('%1', '%2', %3)")
             .arg(id, quoted, confirmed ? QStringLiteral("now()") : QStringLiteral("null")));
    return id;
}

QByteArray TestBackend::userToken(const QString &userId, qint64 ttlSecs, const QJsonObject &extraClaims) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{QStringLiteral("sub"), userId},
                       {QStringLiteral("role"), QStringLiteral("authenticated")},
                       {QStringLiteral("aud"), QStringLiteral("authenticated")},
                       {QStringLiteral("aal"), QStringLiteral("aal1")},
                       {QStringLiteral("iat"), now},
                       {QStringLiteral("exp"), now + ttlSecs}};
    for (auto it = extraClaims.begin(); it != extraClaims.end(); ++it)
        claims.insert(it.key(), it.value());
    return gateway::signHs256(claims, jwtSecret());
}
