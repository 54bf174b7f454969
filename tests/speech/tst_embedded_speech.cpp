// The on-device recorder end to end: the model downloaded on first start, audio played into the
// test sound server's null sink recorded from its monitor, and recognised by the real library
// on the generated model; limits, disposal and a failed preparation. Run by with_sound_server.sh.
#include "audio_capture_library.h"
#include "await_task.h"
#include "embedded_speech.h"
#include "lead_repository.h"
#include "model_server.h"
#include "speech_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString modelDir = QStringLiteral(BRONTAVELA_SPEECH_MODEL_DIR);
const QString libraryDir = QStringLiteral(BRONTAVELA_SPEECH_LIBRARY_DIR);
const QString captureDir = QStringLiteral(BRONTAVELA_AUDIO_CAPTURE_DIR);
const QString greek = QStringLiteral("Καλημέρα σας");

/** Whether a file whose path contains part is mapped into this process. */
bool mapped(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && !part.isEmpty() && maps.readAll().contains(part);
}

/** Whether the speech runtime of libraryDir is mapped into this process. */
bool runtimeMapped()
{
    return mapped(QFileInfo(QDir(libraryDir).filePath(QStringLiteral("libonnxruntime.so"))).canonicalFilePath().toUtf8());
}

/** Whether the multimedia runtime is mapped into this process. */
bool multimediaMapped() { return mapped("libQt6Multimedia.so"); }

/** Whether the system lists a microphone, asked through the capture library. */
bool hasMicrophone()
{
    return AudioCaptureLibrary::load(captureDir).create(SpeechAudio::sampleRate)->hasInput();
}

/** Lets the event loop run (the recorder receives audio meanwhile). */
void listen(std::chrono::milliseconds time) { QTest::qWait(int(time.count())); }

/**
 * Plays spoken Greek into the null sink, the recorders' microphone, after some played silence,
 * and waits until it ends.
 */
void speak(double silenceBefore = 0.0)
{
    QTemporaryDir scratch;
    const QString said = scratch.filePath(QStringLiteral("said.wav"));
    const QString wave = scratch.filePath(QStringLiteral("played.wav"));
    QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("el"), QStringLiteral("-w"), said, greek}), 0);
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), {said, wave, QStringLiteral("pad"), QString::number(silenceBefore), QStringLiteral("0")}), 0);
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=dictation"), wave});
    QVERIFY(player.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 15000);
    QCOMPARE(player.exitCode(), 0);
}

struct Fixture
{
    QTemporaryDir root;
    ModelServer server;

    Fixture()
    {
        for (const char *name : {"tiny-encoder.int8.onnx", "tiny-decoder.int8.onnx", "tiny-tokens.txt"})
            server.set(QString::fromLatin1(name), ModelServer::answer(200, readFile(QDir(modelDir).filePath(QString::fromLatin1(name)))));
    }
    EmbeddedSpeech::Setup setup() const
    {
        EmbeddedSpeech::Setup setup;
        const QString folder = root.filePath(QStringLiteral("speech-tiny-v1"));
        const QUrl origin = server.origin();
        setup.source = [folder, origin] {
            SpeechModelSource source;
            source.folder = folder;
            source.origin = origin;
            source.manifest = readFile(QStringLiteral(BRONTAVELA_SPEECH_GENERATED_MANIFEST));
            return source;
        };
        setup.libraryFolder = libraryDir;
        setup.captureFolder = captureDir;
        return setup;
    }
};

} // namespace

class TestEmbeddedSpeech : public QObject
{
    Q_OBJECT

private slots:
    void init() { EmbeddedSpeech::forgetPreparation(); }

    // First of the slots, and run alone too (see CMakeLists.txt): no earlier test may have loaded
    // the libraries yet.
    void librariesLoadWithTheFirstRecorderOnly()
    {
        QTemporaryDir empty;
        EmbeddedSpeech::installOnFirstUse(empty.path());
        QVERIFY(!SpeechRecorders::available());

        QVERIFY(!runtimeMapped());
        EmbeddedSpeech::installOnFirstUse(libraryDir);
        QVERIFY(SpeechRecorders::available());
        QTest::qWait(200);
        QVERIFY2(!runtimeMapped(), "the speech runtime was loaded before any dictation");
        const std::unique_ptr<SpeechRecorder> recorder = SpeechRecorders::create();
        QVERIFY(qobject_cast<EmbeddedSpeech *>(recorder.get()));
        QTRY_VERIFY(runtimeMapped());
        QTest::qWait(100);
        QVERIFY(SpeechRecorders::available());
        SpeechRecorders::setFactory({});
    }

    // Files that are there but do not load: offered until the first dictation finds out, then not.
    void librariesThatDoNotLoadAreOfferedUntilTheFirstDictation()
    {
        QTemporaryDir broken;
        for (const char *name : {"libonnxruntime.so", "libsherpa-onnx-c-api.so"}) {
            QFile file(QDir(broken.path()).filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a library");
        }
        EmbeddedSpeech::installOnFirstUse(broken.path());
        QVERIFY(SpeechRecorders::available());
        const std::unique_ptr<SpeechRecorder> first = SpeechRecorders::create();
        QVERIFY(first);
        QTRY_VERIFY(!SpeechRecorders::available());
        QVERIFY(!SpeechRecorders::create());
    }

    // Run alone too (see CMakeLists.txt): the multimedia runtime comes with the first recorder.
    void captureLoadsWithTheFirstRecorderOnly()
    {
        QVERIFY2(!multimediaMapped(), "the multimedia runtime was loaded before any recorder");
        Fixture fixture;
        EmbeddedSpeech speech(fixture.setup());
        QVERIFY(multimediaMapped());
    }

    // Without a capture library that loads, nothing is recorded: a start is refused as without a
    // microphone, after the model was prepared all the same.
    void captureThatDoesNotLoadRefusesTheStart_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << QString() << QByteArray();
        QTest::newRow("not a library") << QString() << QByteArray("not a library");
        QTest::newRow("another ABI") << QStringLiteral(BRONTAVELA_OTHER_ABI_CAPTURE_DIR) << QByteArray();
    }
    void captureThatDoesNotLoadRefusesTheStart()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, content);
        QTemporaryDir scratch;
        if (!content.isEmpty()) {
            QFile file(QDir(scratch.path()).filePath(AudioCaptureLibrary::fileName()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        Fixture fixture;
        EmbeddedSpeech::Setup setup = fixture.setup();
        setup.captureFolder = folder.isEmpty() ? scratch.path() : folder;
        EmbeddedSpeech speech(setup);
        QCOMPARE(failureText(failureOf(speech.start([] {}))), QStringLiteral("Microphone permission required"));
        QCOMPARE(fixture.server.allRequests(), 3);
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("el"))), QString());
    }

    void factoryOnlyWithALoadableLibrary()
    {
        QTemporaryDir empty;
        QVERIFY(!EmbeddedSpeech::install(empty.path()));
        QVERIFY(!SpeechRecorders::available());
        QVERIFY(!SpeechRecorders::create());
        QVERIFY(EmbeddedSpeech::install(libraryDir));
        const std::unique_ptr<SpeechRecorder> recorder = SpeechRecorders::create();
        QVERIFY(qobject_cast<EmbeddedSpeech *>(recorder.get()));
        SpeechRecorders::setFactory({});
    }

    void withoutMicrophoneStartIsRefused()
    {
        // Run alone without a sound server (see CMakeLists.txt): no input device at all.
        if (qEnvironmentVariable("BRONTAVELA_TEST_NO_MICROPHONE") != u"1")
            QSKIP("only without a sound server");
        Fixture fixture;
        EmbeddedSpeech speech(fixture.setup());
        QCOMPARE(failureText(failureOf(speech.start([] {}))), QStringLiteral("Microphone permission required"));
        // The model was prepared all the same, and stop has nothing to recognise.
        QCOMPARE(fixture.server.allRequests(), 3);
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("el"))), QString());
    }

    // A device that is there but does not open is a failed start, not a recording of nothing.
    void microphoneThatDoesNotOpenFailsTheStart()
    {
        if (!hasMicrophone())
            QSKIP("needs the test sound server");
        Fixture fixture;
        EmbeddedSpeech::Setup setup = fixture.setup();
        // A format no device records: the microphone refuses to open.
        setup.sampleRate = 0;
        EmbeddedSpeech speech(setup);
        int limits = 0;
        QCOMPARE(failureText(failureOf(speech.start([&] { ++limits; }))), QStringLiteral("Microphone could not be opened"));
        QCOMPARE(limits, 0);
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("el"))), QString());
    }

    void dictationIsRecognisedFromTheMicrophone()
    {
        Fixture fixture;
        EmbeddedSpeech speech(fixture.setup());
        QSignalSpy levels(&speech, &SpeechRecorder::levelChanged);
        int limits = 0;
        awaitTask(speech.start([&] { ++limits; }));
        QCOMPARE(fixture.server.allRequests(), 3);
        listen(300ms);
        speak();
        listen(300ms);
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("el"))), greek);
        QCOMPARE(limits, 0);
        QVERIFY(!levels.isEmpty());
        double loudest = 0;
        for (const auto &level : levels)
            loudest = std::max(loudest, level.first().toDouble());
        QVERIFY2(loudest > 0.05 && loudest <= 1.0, qPrintable(QString::number(loudest)));

        // The same object again, in English; the model is not fetched or checked again.
        awaitTask(speech.start([] {}));
        speak();
        listen(300ms);
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("en"))), QStringLiteral("Good morning"));
        QCOMPARE(fixture.server.allRequests(), 3);
    }

    void silenceGivesEmptyText()
    {
        Fixture fixture;
        EmbeddedSpeech speech(fixture.setup());
        awaitTask(speech.start([] {}));
        listen(800ms);
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("el"))), QString());
    }

    void limitsStopTheRecording()
    {
        Fixture fixture;
        EmbeddedSpeech::Setup setup = fixture.setup();
        // The first half second is kept; what is said after it is dropped.
        setup.maximumAudioBytes = 16000;
        setup.recordingLimit = 1s;
        EmbeddedSpeech speech(setup);
        int limits = 0;
        awaitTask(speech.start([&] { ++limits; }));
        speak(1.5);
        QCOMPARE(limits, 1);
        listen(300ms);
        QCOMPARE(limits, 1);
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("el"))), QString());
    }

    void disposedRecorderDoesNothing()
    {
        Fixture fixture;
        EmbeddedSpeech speech(fixture.setup());
        awaitTask(speech.start([] {}));
        speak();
        awaitTask(speech.dispose());
        awaitTask(speech.dispose());
        QCOMPARE(awaitTask(speech.stop(QStringLiteral("el"))), QString());
        QCOMPARE(failureText(failureOf(speech.start([] {}))), QStringLiteral("Disposed"));
    }

    void recogniserFailureIsNoStateFailure()
    {
        Fixture fixture;
        EmbeddedSpeech::Setup setup = fixture.setup();
        QTemporaryDir noLibrary;
        setup.libraryFolder = noLibrary.path();
        EmbeddedSpeech speech(setup);
        awaitTask(speech.start([] {}));
        speak();
        listen(300ms);
        const std::exception_ptr failure = failureOf(speech.stop(QStringLiteral("el")));
        QVERIFY2(failureText(failure).contains(QStringLiteral("cannot be loaded")), qPrintable(failureText(failure)));
        try {
            std::rethrow_exception(failure);
        } catch (const StateError &) {
            QFAIL("a recogniser failure must not read as a state failure");
        } catch (const std::exception &) {
        }
    }

    void failedPreparationIsTriedAgain()
    {
        Fixture fixture;
        const QByteArray tokens = readFile(QDir(modelDir).filePath(QStringLiteral("tiny-tokens.txt")));
        fixture.server.set(QStringLiteral("tiny-tokens.txt"), ModelServer::answer(404, {}));
        EmbeddedSpeech speech(fixture.setup());
        QCOMPARE(failureText(failureOf(speech.start([] {}))), QStringLiteral("Model download failed"));
        fixture.server.set(QStringLiteral("tiny-tokens.txt"), ModelServer::answer(200, tokens));
        awaitTask(speech.start([] {}));
        QCOMPARE(fixture.server.requests(QStringLiteral("tiny-tokens.txt")), 2);
        QCOMPARE(fixture.server.requests(QStringLiteral("tiny-encoder.int8.onnx")), 1);
        awaitTask(speech.dispose());
    }

    void recordersStartingTogetherShareOnePreparation()
    {
        Fixture fixture;
        EmbeddedSpeech first(fixture.setup());
        EmbeddedSpeech second(fixture.setup());
        bool firstDone = false;
        bool secondDone = false;
        auto run = [](EmbeddedSpeech &speech, bool &done) -> QCoro::Task<void> {
            co_await speech.start([] {});
            done = true;
        };
        auto a = run(first, firstDone);
        auto b = run(second, secondDone);
        QTRY_VERIFY(firstDone && secondDone);
        QCOMPARE(fixture.server.allRequests(), 3);
        awaitTask(first.dispose());
        awaitTask(second.dispose());
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedSpeech)
#include "tst_embedded_speech.moc"
