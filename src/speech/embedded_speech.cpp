#include "embedded_speech.h"

#include "audio_capture_library.h"
#include "lead_repository.h"
#include "sherpa_library.h"
#include "speech_audio.h"
#include "speech_transcription.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QLoggingCategory>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcSpeech, "brontavela.speech")

namespace {

constexpr qsizetype minimumAudioBytes = 3200;

/** The one model preparation of the process: none, pending or finished. */
class SharedPreparation final : public QObject
{
    Q_OBJECT

public:
    static SharedPreparation &instance()
    {
        static SharedPreparation preparation;
        return preparation;
    }

    // Each co_return hands out a copy: QCoro moves from what it is given, also from a member.
    QCoro::Task<QString> folder(std::function<SpeechModelSource()> source)
    {
        if (m_folder)
            co_return QString(*m_folder);
        if (m_pending) {
            co_await qCoro(this, &SharedPreparation::settled);
            if (m_folder)
                co_return QString(*m_folder);
            std::rethrow_exception(m_failure);
        }
        m_pending = true;
        m_failure = nullptr;
        try {
            // Named, not temporaries: GCC 12 may destroy temporaries of a co_await twice.
            auto preparing = prepareSpeechModel(source());
            QString prepared = co_await preparing;
            m_folder = std::move(prepared);
        } catch (...) {
            m_failure = std::current_exception();
        }
        m_pending = false;
        const std::exception_ptr failure = m_failure;
        emit settled();
        if (failure)
            std::rethrow_exception(failure);
        co_return QString(*m_folder);
    }

    void forget()
    {
        if (!m_pending)
            m_folder.reset();
    }

signals:
    void settled();

private:
    std::optional<QString> m_folder;
    bool m_pending = false;
    std::exception_ptr m_failure;
};

/** The loudest sample of a chunk of s16le audio, 0 to 1. */
double peakLevel(QByteArrayView chunk)
{
    int peak = 0;
    const auto *bytes = reinterpret_cast<const uchar *>(chunk.data());
    for (qsizetype i = 0; i + 1 < chunk.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<int16_t>(bytes + i))));
    return std::min(1.0, double(peak) / 32768.0);
}

} // namespace

EmbeddedSpeech::EmbeddedSpeech(Setup setup, QObject *parent)
    : SpeechRecorder(parent)
    , m_setup(std::move(setup))
{
    // The capture library is loaded with the first recorder; without it nothing can be recorded,
    // and a start is refused as without a microphone.
    const QString folder = m_setup.captureFolder.isEmpty() ? SherpaLibrary::defaultFolder() : m_setup.captureFolder;
    try {
        m_source = AudioCaptureLibrary::load(folder).create(m_setup.sampleRate);
    } catch (const std::exception &error) {
        qCWarning(lcSpeech).noquote() << "dictation cannot record:" << error.what();
    }
}

EmbeddedSpeech::~EmbeddedSpeech()
{
    discardRecording();
}

void EmbeddedSpeech::discardRecording()
{
    m_limit.reset();
    if (m_source) {
        m_source->onStateChanged({});
        if (m_stream)
            disconnect(m_stream, nullptr, this, nullptr);
        m_source->reset();
    }
}

QCoro::Task<QString> EmbeddedSpeech::prepareModel(std::function<SpeechModelSource()> source)
{
    return SharedPreparation::instance().folder(std::move(source));
}

void EmbeddedSpeech::forgetPreparation()
{
    SharedPreparation::instance().forget();
}

QCoro::Task<void> EmbeddedSpeech::start(std::function<void()> onLimit)
{
    if (m_disposed)
        throw StateError("Disposed");
    QPointer<EmbeddedSpeech> self(this);
    auto preparing = prepareModel(m_setup.source);
    co_await preparing;
    if (!self || m_disposed)
        co_return;
    // The desktop has no microphone permission of its own: a microphone may be used when there is one.
    if (!m_source || !m_source->hasInput())
        throw StateError("Microphone permission required");
    endRecording();
    m_audio = QByteArray();
    m_stream = m_source->start();
    // A device that is listed but does not open (busy, gone, refused) records nothing: that is a
    // failed start, not a recording that "listens" to silence.
    if (!m_stream || m_source->failed()) {
        m_stream = nullptr;
        throw StateError("Microphone could not be opened");
    }
    connect(m_stream, &QIODevice::readyRead, this, &EmbeddedSpeech::receive);
    QPointer<EmbeddedSpeech> recorder(this);
    m_source->onStateChanged([recorder, onLimit] {
        if (recorder && recorder->m_stream && recorder->m_source->failed())
            onLimit();
    });
    m_limit = std::make_unique<QTimer>();
    m_limit->setSingleShot(true);
    connect(m_limit.get(), &QTimer::timeout, this, [onLimit] { onLimit(); });
    m_limit->start(m_setup.recordingLimit);
}

void EmbeddedSpeech::receive()
{
    if (!m_stream)
        return;
    const QByteArray chunk = m_stream->readAll();
    if (chunk.isEmpty())
        return;
    // Later audio than the longest recording is dropped; the recording goes on.
    if (m_audio.size() + chunk.size() <= m_setup.maximumAudioBytes)
        m_audio.append(chunk);
    emit levelChanged(peakLevel(chunk));
}

void EmbeddedSpeech::endRecording()
{
    m_limit.reset();
    if (m_source) {
        m_source->onStateChanged({});
        if (m_stream) {
            disconnect(m_stream, nullptr, this, nullptr);
            // What the device still holds belongs to the recording.
            receive();
        }
        m_source->stop();
    }
    m_stream = nullptr;
}

QCoro::Task<QString> EmbeddedSpeech::stop(QString language)
{
    endRecording();
    const QByteArray audio = std::exchange(m_audio, QByteArray());
    if (m_disposed || audio.size() < minimumAudioBytes)
        co_return QString();
    QPointer<EmbeddedSpeech> self(this);
    auto preparing = prepareModel(m_setup.source);
    const QString folder = co_await preparing;
    if (!self)
        co_return QString();
    const QString code = language == u"en" ? QStringLiteral("en") : QStringLiteral("el");
    QFuture<SpeechTranscript> running = QtConcurrent::run(transcribeSpeech, folder, audio, code, m_setup.libraryFolder);
    const SpeechTranscript transcript = co_await running;
    // A recogniser failure is not a state of this object: the sheet tells the two apart.
    if (!transcript.ok())
        throw std::runtime_error(transcript.error.toStdString());
    co_return transcript.text;
}

QCoro::Task<void> EmbeddedSpeech::dispose()
{
    if (m_disposed)
        co_return;
    m_disposed = true;
    discardRecording();
    m_source.reset();
    m_stream = nullptr;
    m_audio = QByteArray();
    co_return;
}

bool EmbeddedSpeech::install(const QString &libraryFolder)
{
    try {
        (void)SherpaLibrary::load(libraryFolder);
    } catch (const std::exception &error) {
        qCInfo(lcSpeech).noquote() << "dictation offers typing only:" << error.what();
        SpeechRecorders::setFactory({});
        return false;
    }
    SpeechRecorders::setFactory([libraryFolder] {
        Setup setup;
        setup.libraryFolder = libraryFolder;
        return std::make_unique<EmbeddedSpeech>(std::move(setup));
    });
    return true;
}

void EmbeddedSpeech::installOnFirstUse(const QString &libraryFolder)
{
    if (!SherpaLibrary::present(libraryFolder)) {
        qCInfo(lcSpeech).noquote() << "dictation offers typing only: no speech library in" << libraryFolder;
        SpeechRecorders::setFactory({});
        return;
    }
    auto loading = std::make_shared<bool>(false);
    SpeechRecorders::setFactory([libraryFolder, loading] {
        if (!std::exchange(*loading, true)) {
            (void)QtConcurrent::run([libraryFolder] {
                try {
                    (void)SherpaLibrary::load(libraryFolder);
                } catch (const std::exception &) {
                    // install() below reports it; the outcome is kept per folder.
                }
                // The factory is the application thread's; the load is cached, so this is quick there.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [libraryFolder] { install(libraryFolder); },
                                          Qt::QueuedConnection);
            });
        }
        Setup setup;
        setup.libraryFolder = libraryFolder;
        return std::make_unique<EmbeddedSpeech>(std::move(setup));
    });
}

#include "embedded_speech.moc"
