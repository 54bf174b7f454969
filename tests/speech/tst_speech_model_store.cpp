// The model files' first-use download against the manifest: files in order are kept, missing or
// changed ones come again, and a short, long, altered, missing or broken-off file is never used.
#include "await_task.h"
#include "backend_errors.h"
#include "lead_repository.h"
#include "model_server.h"
#include "speech_model_store.h"
#include "speech_recorder.h"
#include "speech_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The sixth character of each name (e, d, t) must stay different, because content() fills a file
// with it and the tests tell the files apart by their bytes.
const QString encoder = QStringLiteral("tiny-encoder.int8.onnx");
const QString decoder = QStringLiteral("tiny-decoder.int8.onnx");
const QString tokens = QStringLiteral("tiny-tokens.txt");

/** Distinct contents, large enough to arrive in more than one piece. */
QByteArray content(const QString &name) { return QByteArray(200000, name.at(5).toLatin1()) + name.toUtf8(); }

// A QJsonObject would sort the names and put the decoder first, but the faulty-file test needs the
// encoder before it and the tokens after it.
QByteArray manifestFor(const QStringList &names)
{
    // Written by hand so that the order of the names is the order given.
    QByteArray files;
    for (const QString &name : names) {
        // Size and digest come from the same bytes the fixture serves: for the encoder 200000 fill
        // bytes plus its 22-character name, so 200022.
        const QByteArray bytes = content(name);
        if (!files.isEmpty())
            files += ',';
        files += '"' + name.toUtf8() + "\":{\"bytes\":" + QByteArray::number(bytes.size()) + ",\"sha256\":\""
            + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\"}";
    }
    return "{\"model\":\"speech-tiny-v1\",\"files\":{" + files + "}}";
}

// Each test gets its own server, request counts and empty folder, so counts such as "3 requests"
// start from zero.
struct Fixture
{
    QTemporaryDir root;
    ModelServer server;
    // Must stay declared after root, whose path it uses while the members are initialised. Neither
    // "support" nor the folder below it exists yet, so the preparation has to create both.
    QString folder = root.filePath(QStringLiteral("support/speech-tiny-v1"));

    Fixture()
    {
        for (const QString &name : {encoder, decoder, tokens})
            server.set(name, ModelServer::answer(200, content(name)));
    }
    // The default manifest lists all three files in download order; a test passes its own to try
    // an invalid one.
    SpeechModelSource source(const QByteArray &manifest = manifestFor({encoder, decoder, tokens})) const
    {
        SpeechModelSource source;
        source.folder = folder;
        source.origin = server.origin();
        source.manifest = manifest;
        // Short enough for the row with the silent server to end soon, yet roomy for a loopback
        // transfer of 200 kB.
        source.answerLimit = 2s;
        source.chunkLimit = 2s;
        return source;
    }
    QString path(const QString &name) const { return QDir(folder).filePath(name); }
};

} // namespace

class TestSpeechModelStore : public QObject
{
    Q_OBJECT

private slots:
    void downloadsOnceWithProgress()
    {
        Fixture fixture;
        QList<std::optional<double>> progress;
        // Records the progress at each change signal; an empty optional means that no download is
        // running.
        auto watch = connect(&SpeechDownload::instance(), &SpeechDownload::changed, this,
                             [&] { progress.append(SpeechDownload::instance().progress()); });
        QCOMPARE(awaitTask(prepareSpeechModel(fixture.source())), fixture.folder);
        // The download object is shared and outlives this slot, while the lambda writes to a local
        // list. The second preparation below must not add to that list either.
        disconnect(watch);
        for (const QString &name : {encoder, decoder, tokens}) {
            QCOMPARE(readFile(fixture.path(name)), content(name));
            QVERIFY(!QFile::exists(fixture.path(name + QStringLiteral(".tmp"))));
        }
        // The shortest valid sequence is 0.0, 1.0 and then the empty value that marks the end.
        QVERIFY(progress.size() >= 3);
        QCOMPARE(progress.first(), std::optional<double>(0.0));
        QCOMPARE(progress.at(progress.size() - 2), std::optional<double>(1.0));
        QCOMPARE(progress.last(), std::nullopt);
        // Stops before the last entry, which is empty and must not be dereferenced. With 0.0, 0.4,
        // 1.0 and empty, i takes 1 and 2, and a repeated value would fail as well.
        for (qsizetype i = 1; i + 1 < progress.size(); ++i)
            QVERIFY(*progress.at(i) > *progress.at(i - 1));

        // Intact files are not fetched again.
        QCOMPARE(awaitTask(prepareSpeechModel(fixture.source())), fixture.folder);
        QCOMPARE(fixture.server.allRequests(), 3);
    }

    void faultyFileIsNeverUsed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // Whether the decoder's .tmp file is still there after the failed attempt.
        QTest::addColumn<bool>("partialStays");
        // The server announces 200021 bytes where the manifest says 200022, so the wrong size
        // shows before the body, and no partial file is expected.
        QTest::newRow("one byte short") << "short" << "Model integrity check failed" << false;
        QTest::newRow("one byte more") << "long" << "Model integrity check failed" << true;
        // Size and length header both match here, so the digest is what has to catch it.
        QTest::newRow("right size, other content") << "altered" << "Model integrity check failed" << false;
        QTest::newRow("missing on the server") << "missing" << "Model download failed" << false;
        // The message is empty because this row is judged by the exception's type instead of its
        // text.
        QTest::newRow("connection broken off") << "broken" << "" << true;
        QTest::newRow("server silent") << "silent" << "No answer from the model server" << false;
    }
    void faultyFileIsNeverUsed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, partialStays);
        Fixture fixture;
        QByteArray body = content(decoder);
        ModelServer::Answer answer = ModelServer::answer(200, body);
        if (fault == u"short")
            answer.body.chop(1);
        else if (fault == u"long") {
            answer = ModelServer::answer(200, body + 'x');
            // With no length in the header, the extra byte can show only while the body is being
            // read.
            answer.unannounced = true;
        }
        else if (fault == u"altered")
            answer.body[1000] = '!';
        else if (fault == u"missing")
            answer.status = 404;
        else if (fault == u"broken")
            answer.breakAfter = body.size() / 2;
        else if (fault == u"silent")
            answer.silent = true;
        fixture.server.set(decoder, answer);
        // The fixture's limits stand for every row: a shorter one would also cut off the files
        // before the faulty one on a busy machine.
        const std::exception_ptr failure = failureOf(prepareSpeechModel(fixture.source()));
        // Guards the rethrow below, since rethrowing a null exception_ptr is undefined.
        QVERIFY(failure);
        if (fault == u"broken") {
            try {
                std::rethrow_exception(failure);
            } catch (const NetworkError &) {
            } catch (...) {
                QFAIL("a broken connection is a network failure");
            }
        } else {
            QVERIFY2(failureText(failure).contains(message), qPrintable(failureText(failure)));
        }
        QCOMPARE(SpeechDownload::instance().progress(), std::nullopt);
        QVERIFY(!QFile::exists(fixture.path(decoder)));
        // Half the body, 100011 bytes, has been sent in the broken row, for example, and its
        // partial file may stay as long as the final name does not exist.
        QCOMPARE(QFile::exists(fixture.path(decoder + QStringLiteral(".tmp"))), partialStays);
        // The file before it was finished and stays; the one after it was never asked for.
        QCOMPARE(readFile(fixture.path(encoder)), content(encoder));
        // Holds because the manifest lists the tokens last and the preparation stops at the first
        // failure.
        QCOMPARE(fixture.server.requests(tokens), 0);

        // The next attempt fetches what is missing, overwriting a partial file, and nothing else.
        fixture.server.set(decoder, ModelServer::answer(200, body));
        QCOMPARE(awaitTask(prepareSpeechModel(fixture.source())), fixture.folder);
        QCOMPARE(readFile(fixture.path(decoder)), body);
        QVERIFY(!QFile::exists(fixture.path(decoder + QStringLiteral(".tmp"))));
        // Still one request over both attempts: the encoder kept from the failed one was accepted
        // from disk.
        QCOMPARE(fixture.server.requests(encoder), 1);
    }

    void changedFileIsFetchedAgain()
    {
        Fixture fixture;
        awaitTask(prepareSpeechModel(fixture.source()));
        QByteArray changed = content(tokens);
        // Replaces the leading 't' and keeps the length at 200015, so a check of the size alone
        // would miss the change.
        changed[0] = '#';
        QFile file(fixture.path(tokens));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(changed);
        // Writes out what QFile may still buffer, so the next preparation reads the complete
        // changed file.
        file.close();
        awaitTask(prepareSpeechModel(fixture.source()));
        QCOMPARE(readFile(fixture.path(tokens)), content(tokens));
        QCOMPARE(fixture.server.requests(tokens), 2);
        QCOMPARE(fixture.server.requests(encoder), 1);
    }

    void invalidManifestFetchesNothing_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        // The manifest's closing "}}}" occurs once, at its end. The replacement closes the tokens
        // entry, adds the extra one and closes the rest, so the JSON stays valid and the name is
        // the fault.
        QTest::newRow("a fourth file name") << QByteArray(manifestFor({encoder, decoder, tokens}).replace(
            "}}}", "},\"extra.bin\":{\"bytes\":1,\"sha256\":\"00\"}}}"));
        // Joined to the folder, this name would lead to a file outside it.
        QTest::newRow("a path instead of a name") << manifestFor({encoder}).replace(encoder.toUtf8(), "../tiny-encoder.int8.onnx");
        QTest::newRow("not JSON") << QByteArray("{\"files\":");
        QTest::newRow("no files") << QByteArray("{\"model\":\"speech-tiny-v1\"}");
        QTest::newRow("files not an object") << QByteArray("{\"files\":[]}");
        // Gives "bytes" the text "1" and moves the real number to a key "x", which keeps the JSON
        // well formed.
        QTest::newRow("size as text") << manifestFor({encoder}).replace("\"bytes\":", "\"bytes\":\"1\",\"x\":");
        QTest::newRow("no digest") << QByteArray("{\"files\":{\"tiny-tokens.txt\":{\"bytes\":3}}}");
        QTest::newRow("no asset at all") << QByteArray();
    }
    void invalidManifestFetchesNothing()
    {
        QFETCH(QByteArray, manifest);
        Fixture fixture;
        QCOMPARE(failureText(failureOf(prepareSpeechModel(fixture.source(manifest)))), QStringLiteral("Invalid model manifest"));
        // The whole manifest has to be checked before the first request: in the first row three
        // valid entries come before the bad one.
        QCOMPARE(fixture.server.allRequests(), 0);
        QCOMPARE(SpeechDownload::instance().progress(), std::nullopt);
    }

    void manifestsAreBuiltIn()
    {
        // The one the build was given, or the generated model's.
        QCOMPARE(builtInSpeechManifest(), readFile(QStringLiteral(BRONTAVELA_SPEECH_MANIFEST_SOURCE)));
        const QJsonObject files = QJsonDocument::fromJson(readFile(QStringLiteral(BRONTAVELA_SPEECH_GENERATED_MANIFEST)))
                                      .object()
                                      .value(QStringLiteral("files"))
                                      .toObject();
        // QJsonObject returns its keys sorted, hence the decoder first, unlike the download order
        // used above.
        QCOMPARE(files.keys(), (QStringList{decoder, encoder, tokens}));
        for (const QString &name : files.keys()) {
            const QByteArray bytes = readFile(QDir(QStringLiteral(BRONTAVELA_SPEECH_MODEL_DIR)).filePath(name));
            // A missing or non-numeric size reads as 0 and so fails against a file that has
            // content.
            QCOMPARE(files.value(name)[QStringLiteral("bytes")].toInteger(), bytes.size());
            QCOMPARE(files.value(name)[QStringLiteral("sha256")].toString(),
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        }
    }
};

// Runs with a QCoreApplication and no display; its event loop serves both the downloads and the
// server in this same process.
QTEST_GUILESS_MAIN(TestSpeechModelStore)
#include "tst_speech_model_store.moc"
