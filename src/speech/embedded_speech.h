#pragma once

#include "speech_audio.h"
#include "speech_model_store.h"
#include "speech_recorder.h"

#include <QByteArray>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class AudioCapture;
class QIODevice;
class QTimer;

/**
 * The on-device recorder: the microphone as 16 kHz mono s16le audio into memory, recognised on
 * stop by the Whisper model on a background worker. The model preparation is shared by every
 * recorder of the process; once it succeeded, later starts do not check the files again.
 */
class EmbeddedSpeech final : public SpeechRecorder
{
    Q_OBJECT

public:
    struct Setup
    {
        /** Where the model files come from and are kept; made when first needed. */
        std::function<SpeechModelSource()> source = &SpeechModelSource::builtIn;
        /** The folder of the recogniser's native libraries. */
        QString libraryFolder;
        /** The folder of the audio capture library; empty: the program's own. */
        QString captureFolder;
        qsizetype maximumAudioBytes = 9600000;
        std::chrono::milliseconds recordingLimit{300000};
        /** The recording's sample rate; the recogniser takes 16 kHz mono. */
        int sampleRate = SpeechAudio::sampleRate;
    };

    explicit EmbeddedSpeech(Setup setup, QObject *parent = nullptr);
    ~EmbeddedSpeech() override;

    [[nodiscard]] QCoro::Task<void> start(std::function<void()> onLimit) override;
    [[nodiscard]] QCoro::Task<QString> stop(QString language) override;
    [[nodiscard]] QCoro::Task<void> dispose() override;

    /** Makes sure the model files are present and intact; shared by all recorders. */
    [[nodiscard]] static QCoro::Task<QString> prepareModel(std::function<SpeechModelSource()> source);
    /** Forgets a finished preparation, so that the next start checks the files again. */
    static void forgetPreparation();

    /** Installs the recorder factory when the recogniser library in libraryFolder loads. */
    static bool install(const QString &libraryFolder);
    /**
     * The same without loading anything yet: when the recogniser's libraries lie in
     * libraryFolder, the factory is installed at once, and the first recorder it makes (the first
     * dictation) has them loaded on a worker thread (they take a tenth of a second or more, and
     * some 33 MB). When they turn out not to load, the factory is taken back on the application's
     * thread and later dictations offer typing only; that first recorder fails when it recognises.
     */
    static void installOnFirstUse(const QString &libraryFolder);

private:
    void receive();
    /** Stops recording and keeps what the device still held. */
    void endRecording();
    /** Stops recording and throws away what the device still held. */
    void discardRecording();

    Setup m_setup;
    std::unique_ptr<AudioCapture> m_source;
    QPointer<QIODevice> m_stream;
    std::unique_ptr<QTimer> m_limit;
    QByteArray m_audio;
    bool m_disposed = false;
};
