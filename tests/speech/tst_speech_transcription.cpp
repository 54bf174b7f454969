// The real recogniser library on the generated Whisper-format model: exact text from spoken
// audio in both languages, long recordings in pieces, and everything that must be refused before
// the library sees it (the library would end this process).
#include "speech_test_support.h"
#include "speech_transcription.h"
#include "whisper_model_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString modelDir = QStringLiteral(BRONTAVELA_SPEECH_MODEL_DIR);
const QString libraryDir = QStringLiteral(BRONTAVELA_SPEECH_LIBRARY_DIR);
const QString greek = QStringLiteral("Καλημέρα σας");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

/** A private copy of the generated model, to be spoilt by a test. */
struct ModelCopy
{
    QTemporaryDir dir;
    ModelCopy()
    {
        for (const char *name : {SpeechModelFiles::encoder, SpeechModelFiles::decoder, SpeechModelFiles::tokens})
            QFile::copy(QDir(modelDir).filePath(QString::fromLatin1(name)), dir.filePath(QString::fromLatin1(name)));
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

QHash<QString, QString> generatedMetadata()
{
    return WhisperModelCheck::onnxMetadata(readFile(QDir(modelDir).filePath(QString::fromLatin1(SpeechModelFiles::encoder))))
        .value_or(QHash<QString, QString>{});
}

} // namespace

class TestSpeechTranscription : public QObject
{
    Q_OBJECT

private slots:
    void spokenAudioGivesExactText_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Greek") << "el" << greek << "el" << greek;
        QTest::newRow("English") << "en" << "Good morning" << "en" << "Good morning";
    }
    void spokenAudioGivesExactText()
    {
        QFETCH(QString, voice);
        QFETCH(QString, spoken);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const SpeechTranscript result = transcribeSpeech(modelDir, spokenPcm(voice, spoken), language, libraryDir);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.text, expected);
    }

    void longRecordingIsRecognisedPieceByPiece()
    {
        // 60 s with speech at 0, 26 and 52 s: three pieces, each with its own sentence.
        const QByteArray spoken = spokenPcm(QStringLiteral("el"), greek);
        QByteArray audio = silencePcm(60);
        for (const double at : {0.0, 26.0, 52.0})
            audio.replace(qsizetype(at * 16000) * 2, spoken.size(), spoken);
        const SpeechTranscript result = transcribeSpeech(modelDir, audio, QStringLiteral("el"), libraryDir);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.text, QStringList(3, greek).join(u' '));
    }

    void nothingToHearLoadsNoLibrary_data()
    {
        QTest::addColumn<QByteArray>("audio");
        QTest::newRow("silence") << silencePcm(5);
        QTest::newRow("under 0.2 s of speech") << spokenPcm(QStringLiteral("el"), greek).left(3199 * 2);
        QTest::newRow("no audio") << QByteArray();
    }
    void nothingToHearLoadsNoLibrary()
    {
        QFETCH(QByteArray, audio);
        // A folder without the library: any attempt to load it would fail the call.
        QTemporaryDir empty;
        const SpeechTranscript result = transcribeSpeech(modelDir, audio, QStringLiteral("el"), empty.path());
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.text, QString());
    }

    void unusableModelIsRefusedBeforeTheLibrary_data()
    {
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("message");
        QTest::newRow("encoder without Whisper metadata") << "metadata" << "the encoder has no usable \"n_mels\"";
        QTest::newRow("encoder that is no model") << "garbage" << "not an ONNX model";
        QTest::newRow("missing encoder") << "no encoder" << "cannot be opened";
        QTest::newRow("missing decoder") << "no decoder" << "decoder file is missing";
        QTest::newRow("malformed token list") << "tokens" << "line 2 of the token list";
    }
    void unusableModelIsRefusedBeforeTheLibrary()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, message);
        ModelCopy model;
        if (spoil == u"metadata") // the decoder is a valid model without any metadata
            writeFile(model.path(SpeechModelFiles::encoder), readFile(model.path(SpeechModelFiles::decoder)));
        else if (spoil == u"garbage")
            writeFile(model.path(SpeechModelFiles::encoder), QByteArray("not a model at all\n"));
        else if (spoil == u"no encoder")
            QFile::remove(model.path(SpeechModelFiles::encoder));
        else if (spoil == u"no decoder")
            QFile::remove(model.path(SpeechModelFiles::decoder));
        else if (spoil == u"tokens")
            writeFile(model.path(SpeechModelFiles::tokens), QByteArray("QQ== 0\nQg== 1 extra\n"));
        const SpeechTranscript result =
            transcribeSpeech(model.dir.path(), spokenPcm(QStringLiteral("el"), greek), QStringLiteral("el"), libraryDir);
        QCOMPARE(result.text, QString());
        QVERIFY2(result.error.contains(message), qPrintable(result.error));
    }

    void encoderMetadataRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: the entry is removed
        QTest::addColumn<QString>("problem");
        QTest::newRow("as generated") << "" << "" << "";
        QTest::newRow("no vocabulary size") << "n_vocab" << "" << "no usable \"n_vocab\"";
        QTest::newRow("negative count") << "eot" << "-1" << "no usable \"eot\"";
        QTest::newRow("other feature size") << "n_mels" << "128" << "expects 128 features";
        QTest::newRow("start sequence too short") << "sot_sequence" << "6,7" << "no usable \"sot_sequence\"";
        QTest::newRow("start sequence not numbers") << "sot_sequence" << "6,x,10" << "no usable \"sot_sequence\"";
        QTest::newRow("English only") << "is_multilingual" << "0" << "not multilingual";
        QTest::newRow("no Greek") << "all_language_codes" << "en,de" << "no language \"el\"";
        QTest::newRow("lists of different length") << "all_language_tokens" << "7" << "do not match";
    }
    void encoderMetadataRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        QHash<QString, QString> metadata = generatedMetadata();
        QVERIFY(!metadata.isEmpty());
        if (!key.isEmpty() && value.isEmpty())
            metadata.remove(key);
        else if (!key.isEmpty())
            metadata.insert(key, value);
        const QString found = WhisperModelCheck::encoderProblem(metadata, QStringLiteral("el"), 80);
        if (problem.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
    }
};

QTEST_GUILESS_MAIN(TestSpeechTranscription)
#include "tst_speech_transcription.moc"
