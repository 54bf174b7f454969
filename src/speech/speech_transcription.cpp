#include "speech_transcription.h"

#include "sherpa_library.h"
#include "speech_audio.h"
#include "whisper_model_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr int featureDim = 80;
constexpr int threads = 2;
constexpr qint64 largestTokenList = 16 * 1024 * 1024;

QByteArray readWhole(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The speech model file " + QFileInfo(path).fileName().toStdString() + " cannot be opened");
    if (file.size() > limit)
        throw std::runtime_error("The speech model file " + QFileInfo(path).fileName().toStdString() + " is too large");
    return file.readAll();
}

/** Everything the recogniser would end the process on, checked on our side first. */
void checkModel(const QString &encoder, const QString &decoder, const QString &tokens, const QString &language)
{
    const auto metadata = WhisperModelCheck::onnxMetadata(readWhole(encoder, std::numeric_limits<qint64>::max()));
    if (!metadata)
        throw std::runtime_error("The speech encoder is not an ONNX model");
    if (const QString problem = WhisperModelCheck::encoderProblem(*metadata, language, featureDim); !problem.isEmpty())
        throw std::runtime_error("The speech model cannot be used: " + problem.toStdString());
    if (!QFile::exists(decoder))
        throw std::runtime_error("The speech decoder file is missing");
    if (const QString problem = WhisperModelCheck::tokensProblem(readWhole(tokens, largestTokenList)); !problem.isEmpty())
        throw std::runtime_error("The speech model cannot be used: " + problem.toStdString());
}

/** The recogniser's text of every piece, each released as soon as it is read. */
QString recognise(const SherpaLibrary &library, const sherpa::RecognizerConfig &config,
                  const std::vector<std::span<const float>> &pieces)
{
    const sherpa::Recognizer *recognizer = nullptr;
    try {
        recognizer = library.createRecognizer(&config);
    } catch (...) {
        throw std::runtime_error("The speech model cannot be opened");
    }
    if (!recognizer)
        throw std::runtime_error("The speech model cannot be opened");
    QStringList texts;
    try {
        for (const auto &piece : pieces) {
            const sherpa::Stream *stream = library.createStream(recognizer);
            if (!stream)
                throw std::runtime_error("The speech recogniser made no stream");
            try {
                library.acceptWaveform(stream, SpeechAudio::sampleRate, piece.data(), int32_t(piece.size()));
                library.decode(recognizer, stream);
                const sherpa::RecognizerResult *result = library.result(stream);
                const QString text = result && result->text ? QString::fromUtf8(result->text).trimmed() : QString();
                if (result)
                    library.destroyResult(result);
                if (!text.isEmpty())
                    texts.append(text);
            } catch (...) {
                library.destroyStream(stream);
                throw;
            }
            library.destroyStream(stream);
        }
    } catch (const std::runtime_error &) {
        library.destroyRecognizer(recognizer);
        throw;
    } catch (...) {
        library.destroyRecognizer(recognizer);
        throw std::runtime_error("The speech recogniser failed");
    }
    library.destroyRecognizer(recognizer);
    return texts.join(u' ');
}

} // namespace

SpeechTranscript transcribeSpeech(const QString &modelFolder, const QByteArray &audio, const QString &language,
                                  const QString &libraryFolder)
{
    try {
        const QString code = language == u"en" ? QStringLiteral("en") : QStringLiteral("el");
        const std::vector<float> samples = SpeechAudio::samplesFromPcm(audio);
        const auto pieces = SpeechAudio::speechChunks(samples);
        if (pieces.empty())
            return {};

        const QDir folder(modelFolder);
        const QByteArray encoder = folder.filePath(QString::fromLatin1(SpeechModelFiles::encoder)).toUtf8();
        const QByteArray decoder = folder.filePath(QString::fromLatin1(SpeechModelFiles::decoder)).toUtf8();
        const QByteArray tokens = folder.filePath(QString::fromLatin1(SpeechModelFiles::tokens)).toUtf8();
        checkModel(QString::fromUtf8(encoder), QString::fromUtf8(decoder), QString::fromUtf8(tokens), code);

        const SherpaLibrary &library = SherpaLibrary::load(libraryFolder);
        const QByteArray languageCode = code.toLatin1();
        sherpa::RecognizerConfig config;
        std::memset(&config, 0, sizeof config);
        config.feature = {SpeechAudio::sampleRate, featureDim};
        config.model.whisper = {encoder.constData(), decoder.constData(), languageCode.constData(), "transcribe", -1, 0, 0};
        config.model.tokens = tokens.constData();
        config.model.numThreads = threads;
        config.model.debug = 0;
        config.model.provider = "cpu";
        config.model.modelType = "whisper";
        config.decodingMethod = "greedy_search";
        return {recognise(library, config, pieces), {}};
    } catch (const std::exception &error) {
        return {{}, QString::fromUtf8(error.what())};
    }
}
