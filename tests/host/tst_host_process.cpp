// The host program as a user starts it: arguments and the data/ folder it finds beside itself.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each test starts a copy of the host in its own temporary folder, so what happens to lie beside
// the built program cannot change the outcome.
class TestHostProcess : public QObject
{
    Q_OBJECT

    /** A copy of the host in a fresh folder, optionally with the probe library in data/. */
    static QString layout(const QTemporaryDir &dir, bool withLibrary)
    {
        // An empty path reports a failed copy, and the callers check for it before starting
        // anything. QFile::copy carries the permissions over, so the copy can be run.
        const QString host = dir.filePath(QStringLiteral("brontavela"));
        if (!QFile::copy(QStringLiteral(HOST_EXECUTABLE), host))
            return {};
        if (withLibrary) {
            // Copying does not create folders, so data/ has to exist first.
            QDir(dir.path()).mkpath(QStringLiteral("data"));
            if (!QFile::copy(QStringLiteral(PROBE_LIBRARY), dir.filePath(QStringLiteral("data/app.so"))))
                return {};
        }
        return host;
    }

private slots:
    void argumentsReachTheEntryPoint_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("plain and spaced") << QStringList{QStringLiteral("plain"), QStringLiteral("with a space")};
        // An empty argument must arrive as an argument of its own, and quotes must not be taken as
        // grouping.
        QTest::newRow("greek, empty, symbols")
            << QStringList{QStringLiteral("Καλημέρα"), QString(), QStringLiteral("--x=ü€"), QStringLiteral("\"q\"")};
    }

    void argumentsReachTheEntryPoint()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString host = layout(dir, true);
        QVERIFY(!host.isEmpty());

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable reaches the probe library through the host's environment, so it adds
        // nothing to the arguments under test.
        env.insert(QStringLiteral("BRONTAVELA_PROBE_OUT"), dir.filePath(QStringLiteral("args.txt")));
        process.setProcessEnvironment(env);
        process.start(host, arguments);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        QFile out(dir.filePath(QStringLiteral("args.txt")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // One line per argument; the last newline leaves an empty tail.
        QList<QByteArray> lines = out.readAll().split('\n');
        // Arguments "a" and "b" are written as "61\n62\n" and split into "61", "62" and an empty
        // tail. An empty argument is a blank line before that tail, so it differs from no argument
        // at all.
        QCOMPARE(lines.takeLast(), QByteArray());
        QStringList received;
        for (const QByteArray &line : lines)
            received << QString::fromUtf8(QByteArray::fromHex(line));
        // The lists must be equal, so the program's own name may not be passed on as a first
        // argument.
        QCOMPARE(received, arguments);
    }

    void missingLibraryEndsWithMessage()
    {
        QTemporaryDir dir;
        const QString host = layout(dir, false);
        QVERIFY(!host.isEmpty());
        QProcess process;
        process.start(host, {});
        QVERIFY(process.waitForFinished(30000));
        // The host has to end by itself with code 1 and name the full path it looked for.
        QCOMPARE(process.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(error.contains(u"application library is missing") && error.contains(dir.filePath(QStringLiteral("data/app.so"))),
                 qPrintable(error));
    }
};

// The test itself opens no window; only the host it starts does.
QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_host_process.moc"
