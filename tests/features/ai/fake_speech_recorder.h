#pragma once

#include "lead_repository.h"
#include "speech_recorder.h"

#include <QStringList>

#include <QCoroSignal>

#include <functional>
#include <memory>
#include <stdexcept>

/** What the fake recorders of a test do and what was asked of them, shared by all of them. */
class FakeSpeech : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    /** The text the next stop recognises. */
    QString text;
    /** Thrown by the next start or stop, then cleared; empty for none. */
    std::function<void()> failStart;
    std::function<void()> failStop;
    /** stop waits for release() while set. */
    bool holdStop = false;
    /** The running recording's limit callback. */
    std::function<void()> onLimit;
    int disposed = 0;

    void release() { emit released(); }
    /** Installs recorders that report to this object. */
    void install();

signals:
    void released();
};

class FakeSpeechRecorder final : public SpeechRecorder
{
public:
    explicit FakeSpeechRecorder(FakeSpeech *speech) : m_speech(speech) {}

    QCoro::Task<void> start(std::function<void()> onLimit) override
    {
        m_speech->calls << QStringLiteral("start");
        if (auto fail = std::exchange(m_speech->failStart, {}))
            fail();
        m_speech->onLimit = std::move(onLimit);
        co_return;
    }
    QCoro::Task<QString> stop(QString language) override
    {
        m_speech->calls << QStringLiteral("stop(") + language + u')';
        if (m_speech->holdStop)
            co_await qCoro(m_speech, &FakeSpeech::released);
        if (auto fail = std::exchange(m_speech->failStop, {}))
            fail();
        co_return m_speech->text;
    }
    QCoro::Task<void> dispose() override
    {
        ++m_speech->disposed;
        m_speech->calls << QStringLiteral("dispose");
        co_return;
    }

private:
    FakeSpeech *m_speech;
};

inline void FakeSpeech::install()
{
    SpeechRecorders::setFactory([this] { return std::make_unique<FakeSpeechRecorder>(this); });
}
