// The hosted service's official REST client against the local gateway (see js_client/).
#include "test_backend.h"

#include <QProcess>
#include <QtTest>

// Starts a local backend on the REST fixture's SQL, runs rest_checks.mjs against it under Node
// with the backend's address and anonymous key in the environment, and judges the run by its exit
// and its output.
class JsClientTest : public QObject {
    Q_OBJECT

private slots:
    void officialClientChecks();
};

void JsClientTest::officialClientChecks()
{
    const QString folder = QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/js_client");
    QVERIFY2(QFile::exists(folder + QStringLiteral("/node_modules/@supabase/postgrest-js/package.json")),
             "the client is not installed: run scripts/bootstrap");
    QFile fixture(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/rest_fixture.sql"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));

    TestBackend backend;
    QVERIFY2(backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(backend.errorString()));

    QProcess node;
    // The child gets a copy of this process's environment, so it keeps PATH and the rest, with the
    // two variables added.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BACKEND_URL"), backend.baseUrl().toString());
    env.insert(QStringLiteral("ANON_KEY"), QString::fromUtf8(backend.anonKey()));
    node.setProcessEnvironment(env);
    node.setWorkingDirectory(folder);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStringLiteral("node"), {QStringLiteral("rest_checks.mjs")});
    QVERIFY2(node.waitForStarted(), "node is not installed: run scripts/bootstrap");
    QVERIFY(node.waitForFinished(120000));
    const QByteArray output = node.readAll();
    qInfo().noquote() << output.trimmed();
    QVERIFY2(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0, output.constData());
    // Exit code 0 alone is not enough: a check reported as not ok, or a script that ends before
    // its summary line, fails the test too.
    QVERIFY2(!output.contains("not ok") && output.contains(" checks passed"), output.constData());
}

QTEST_GUILESS_MAIN(JsClientTest)
#include "tst_js_client.moc"
