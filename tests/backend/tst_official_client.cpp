// The hosted service's official JS client, installed from its pinned lock file, against a fresh
// local backend: sign-up, the outbox code, sign-in, queries, a procedure, the change feed.
#include "test_backend.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

class OfficialClientTest : public QObject {
    Q_OBJECT

private slots:
    void officialClientRun();
};

void OfficialClientTest::officialClientRun()
{
    const QString folder = QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/js_official_client");
    QFile fixture(folder + QStringLiteral("/fixture.sql"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    TestBackend backend;
    QVERIFY2(backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(backend.errorString()));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BACKEND_URL"), backend.baseUrl().toString());
    env.insert(QStringLiteral("ANON_KEY"), QString::fromUtf8(backend.anonKey()));
    env.insert(QStringLiteral("SERVICE_KEY"), QString::fromUtf8(backend.serviceKey()));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(folder + QStringLiteral("/run"), {});
    QVERIFY2(run.waitForStarted(), "cannot start the client run");
    QVERIFY(run.waitForFinished(240000));
    const QByteArray output = run.readAll();
    qInfo().noquote() << output.trimmed();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    QVERIFY2(!output.contains("not ok") && output.contains(" checks passed, 0 failed"), output.constData());
}

QTEST_GUILESS_MAIN(OfficialClientTest)
#include "tst_official_client.moc"
