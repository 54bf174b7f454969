// scripts/backend as a developer runs it: start with the gateway and the demo data, status, a
// second start that changes nothing, stop.
#include "http_probe.h"
#include "test_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

class BackendScriptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startServesTheDemo();
    void startServesTheSpeechModel();
    void secondStartChangesNothing();
    void busyGatewayPortIsRefused();
    void killedGatewayComesBack();
    void killedSupervisorStillStops();
    void statusAndStop();

private:
    QString run(const QStringList &args, int *exitCode = nullptr);
    QByteArray sql(const QString &query);

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/brontavela-script-XXXXXX")};
    quint16 m_pgPort = 0;
    quint16 m_gatewayPort = 0;
    QString m_startOutput;
};

QString BackendScriptTest::run(const QStringList &args, int *exitCode)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRONTAVELA_BACKEND_DIR"), m_dir.path());
    env.insert(QStringLiteral("BRONTAVELA_PG_PORT"), QString::number(m_pgPort));
    env.insert(QStringLiteral("BRONTAVELA_GATEWAY_PORT"), QString::number(m_gatewayPort));
    env.insert(QStringLiteral("BRONTAVELA_GATEWAY_BIN"), QStringLiteral(BRONTAVELA_GATEWAY_BIN));
    env.insert(QStringLiteral("BRONTAVELA_PG_FAST"), QStringLiteral("1"));
    env.insert(QStringLiteral("BRONTAVELA_SEED_SIZE"), QStringLiteral("1000"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(BRONTAVELA_SOURCE_DIR "/scripts/backend"), args);
    script.waitForFinished(240000);
    if (exitCode)
        *exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    return QString::fromUtf8(script.readAll());
}

QByteArray BackendScriptTest::sql(const QString &query)
{
    return run({QStringLiteral("psql"), QStringLiteral("-At"), QStringLiteral("-c"), query}).trimmed().toUtf8();
}

void BackendScriptTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QList<quint16> ports = TestBackend::freePorts(2);
    QCOMPARE(ports.size(), 2);
    m_pgPort = ports[0];
    m_gatewayPort = ports[1];
    int code = -1;
    m_startOutput = run({QStringLiteral("start")}, &code);
    QVERIFY2(code == 0, qPrintable(m_startOutput));
}

void BackendScriptTest::cleanupTestCase()
{
    run({QStringLiteral("stop")});
}

void BackendScriptTest::startServesTheDemo()
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_gatewayPort);
    QVERIFY2(m_startOutput.contains(QStringLiteral("Backend:  ") + base), qPrintable(m_startOutput));
    QVERIFY(m_startOutput.contains(QStringLiteral("seller1@demo.brontavela.gr (seller)")));
    QVERIFY(m_startOutput.contains(QStringLiteral("password for all: Brontavela-demo-2026")));
    const QRegularExpression anonLine(QStringLiteral("Anon key: +(\\S+)"));
    const auto match = anonLine.match(m_startOutput);
    QVERIFY(match.hasMatch());
    const QByteArray anon = match.captured(1).toUtf8();

    // Anonymous callers reach the gateway but not the catalogue.
    const HttpAnswer anonymous = httpRequest("GET", QUrl(base + QStringLiteral("/rest/v1/areas?select=id&limit=1")),
                                             {{"apikey", anon}});
    QCOMPARE(anonymous.status, 401);
    const HttpAnswer ping = httpRequest("POST", QUrl(base + QStringLiteral("/rest/v1/rpc/is_app_admin")),
                                        {{"apikey", anon}, {"Content-Type", "application/json"}}, "{}");
    QCOMPARE(ping.status, 401); // the helper is for signed-in users only
    QCOMPARE(sql(QStringLiteral("select count(*) from public.businesses")), QByteArray("1000"));
    QCOMPARE(sql(QStringLiteral("select count(*) from auth.users where email like '%@demo.brontavela.gr'")), QByteArray("4"));
}

void BackendScriptTest::startServesTheSpeechModel()
{
    // The model files the application downloads on first use: those generated beside the gateway.
    const QDir generated(QFileInfo(QStringLiteral(BRONTAVELA_GATEWAY_BIN)).dir().filePath(QStringLiteral("speech-model")));
    for (const char *name : {"tiny-encoder.int8.onnx", "tiny-decoder.int8.onnx", "tiny-tokens.txt"}) {
        QFile file(generated.filePath(QString::fromLatin1(name)));
        QVERIFY2(file.open(QIODevice::ReadOnly), name);
        const HttpAnswer answer = httpRequest(
            "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/downloads/speech/tiny-v1/%2").arg(m_gatewayPort).arg(QLatin1String(name))));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, file.readAll());
    }
}

void BackendScriptTest::secondStartChangesNothing()
{
    const QByteArray migrations = sql(QStringLiteral("select string_agg(name || applied_at, ',' order by name) from brontavela_meta.migrations"));
    const QByteArray businesses = sql(QStringLiteral("select md5(string_agg(id::text, ',' order by id)) from public.businesses"));
    int code = -1;
    const QString output = run({QStringLiteral("start")}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("generating")));
    QCOMPARE(sql(QStringLiteral("select string_agg(name || applied_at, ',' order by name) from brontavela_meta.migrations")), migrations);
    QCOMPARE(sql(QStringLiteral("select md5(string_agg(id::text, ',' order by id)) from public.businesses")), businesses);
}

void BackendScriptTest::busyGatewayPortIsRefused()
{
    // A second backend on the port the first one's gateway holds must say so, not report success.
    QTemporaryDir otherDir(QDir::tempPath() + QStringLiteral("/brontavela-script-XXXXXX"));
    const QList<quint16> ports = TestBackend::freePorts(1);
    QVERIFY(!ports.isEmpty());
    const quint16 otherPgPort = ports[0];
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRONTAVELA_BACKEND_DIR"), otherDir.path());
    env.insert(QStringLiteral("BRONTAVELA_PG_PORT"), QString::number(otherPgPort));
    env.insert(QStringLiteral("BRONTAVELA_GATEWAY_PORT"), QString::number(m_gatewayPort));
    env.insert(QStringLiteral("BRONTAVELA_GATEWAY_BIN"), QStringLiteral(BRONTAVELA_GATEWAY_BIN));
    env.insert(QStringLiteral("BRONTAVELA_PG_FAST"), QStringLiteral("1"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(BRONTAVELA_SOURCE_DIR "/scripts/backend"), {QStringLiteral("start"), QStringLiteral("--no-seed")});
    QVERIFY(script.waitForFinished(240000));
    const QString output = QString::fromUtf8(script.readAll());
    QVERIFY2(script.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("is in use")), qPrintable(output));
    script.start(QStringLiteral(BRONTAVELA_SOURCE_DIR "/scripts/backend"), {QStringLiteral("stop")});
    QVERIFY(script.waitForFinished(60000));
}

// A gateway that dies (here: killed outright) is back in a few seconds without anyone running
// the script again.
void BackendScriptTest::killedGatewayComesBack()
{
    QFile supervisorPid(m_dir.path() + QStringLiteral("/gateway.pid"));
    QVERIFY(supervisorPid.open(QIODevice::ReadOnly));
    const QByteArray supervisor = supervisorPid.readAll().trimmed();
    const auto gatewayPid = [&supervisor]() -> qint64 {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(QString::fromLatin1(supervisor)));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
        return pids.isEmpty() ? 0 : pids.first().toLongLong();
    };
    const qint64 first = gatewayPid();
    QVERIFY2(first > 0, "the gateway runs under no supervisor");
    QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
    const QUrl health(QStringLiteral("http://127.0.0.1:%1/auth/v1/health").arg(m_gatewayPort));
    QTRY_VERIFY_WITH_TIMEOUT(gatewayPid() > 0 && gatewayPid() != first, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(httpRequest("GET", health).status, 401, 5000); // answered (no key given)
}

// The supervisor killed outright leaves its gateway running: stop still ends it, and the next
// start gets the port.
void BackendScriptTest::killedSupervisorStillStops()
{
    QFile supervisorPid(m_dir.path() + QStringLiteral("/gateway.pid"));
    QVERIFY(supervisorPid.open(QIODevice::ReadOnly));
    const pid_t supervisor = pid_t(supervisorPid.readAll().trimmed().toLongLong());
    QVERIFY(supervisor > 0);
    QCOMPARE(::kill(supervisor, SIGKILL), 0);
    const QUrl health(QStringLiteral("http://127.0.0.1:%1/auth/v1/health").arg(m_gatewayPort));
    QTRY_VERIFY_WITH_TIMEOUT(::kill(supervisor, 0) != 0, 5000);
    QCOMPARE(httpRequest("GET", health).status, 401); // the gateway outlived it

    int code = -1;
    QString output = run({QStringLiteral("stop")}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    QCOMPARE(httpRequest("GET", health).status, 0);

    output = run({QStringLiteral("start"), QStringLiteral("--no-seed")}, &code);
    QVERIFY2(code == 0, qPrintable(output));
    QCOMPARE(httpRequest("GET", health).status, 401);
}

void BackendScriptTest::statusAndStop()
{
    QString status = run({QStringLiteral("status")});
    QVERIFY2(status.contains(QStringLiteral("PostgreSQL: running")) && status.contains(QStringLiteral("Gateway:    running")),
             qPrintable(status));
    // started by root, the server still runs as an unprivileged user
    QFile pidFile(m_dir.path() + QStringLiteral("/pg/postmaster.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QByteArray pid = pidFile.readLine().trimmed();
    QVERIFY(!pid.isEmpty());
    if (getuid() == 0)
        QVERIFY(QFileInfo(QStringLiteral("/proc/") + QString::fromLatin1(pid)).ownerId() != 0);
    int code = -1;
    run({QStringLiteral("stop")}, &code);
    QCOMPARE(code, 0);
    status = run({QStringLiteral("status")});
    QVERIFY2(status.contains(QStringLiteral("PostgreSQL: stopped")) && status.contains(QStringLiteral("Gateway:    stopped")),
             qPrintable(status));
    const HttpAnswer gone = httpRequest("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/rest/v1/areas").arg(m_gatewayPort)));
    QCOMPARE(gone.status, 0);
}

QTEST_GUILESS_MAIN(BackendScriptTest)
#include "tst_backend_script.moc"
