// The audio capture library: the default microphone through Qt Multimedia.
#include "audio_capture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <memory>
#include <utility>

namespace {

class QtAudioCapture final : public AudioCapture
{
public:
    explicit QtAudioCapture(int sampleRate)
    {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_source = std::make_unique<QAudioSource>(QMediaDevices::defaultAudioInput(), format);
        QObject::connect(m_source.get(), &QAudioSource::stateChanged, m_source.get(), [this] {
            if (m_changed)
                m_changed();
        });
    }

    ~QtAudioCapture() override
    {
        m_changed = {};
        m_source.reset();
    }

    bool hasInput() const override { return !QMediaDevices::audioInputs().isEmpty(); }
    QIODevice *start() override { return m_source->start(); }
    bool failed() const override { return m_source->error() != QAudio::NoError; }
    void stop() override { m_source->stop(); }
    void reset() override { m_source->reset(); }
    void onStateChanged(std::function<void()> changed) override { m_changed = std::move(changed); }

private:
    std::unique_ptr<QAudioSource> m_source;
    std::function<void()> m_changed;
};

} // namespace

extern "C" {

BRONTAVELA_AUDIO_CAPTURE_API int brontavela_audio_capture_abi(void)
{
    return BRONTAVELA_AUDIO_CAPTURE_ABI;
}

BRONTAVELA_AUDIO_CAPTURE_API AudioCapture *brontavela_audio_capture_create(int sampleRate)
{
    try {
        return new QtAudioCapture(sampleRate);
    } catch (...) {
        return nullptr;
    }
}
}
