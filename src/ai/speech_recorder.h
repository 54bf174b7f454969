#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

/**
 * One dictation's microphone recording, recognised on this computer. Made by each dictation
 * sheet; idle → recording (start) → idle (stop), any number of times, and ends disposed.
 * Failures are StateError texts in English ("Disposed", "Microphone permission required",
 * "Invalid model manifest", "Model download failed", "Model integrity check failed"), besides
 * time-outs and network failures.
 */
class SpeechRecorder : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /**
     * Prepares the model when needed, then records. onLimit is called (on this thread) when the
     * recording limit is reached or the audio stream breaks; the caller answers by stopping.
     */
    [[nodiscard]] virtual QCoro::Task<void> start(std::function<void()> onLimit) = 0;
    /** Stops and returns the recognised text, possibly empty. language: "en", anything else is Greek. */
    [[nodiscard]] virtual QCoro::Task<QString> stop(QString language) = 0;
    /** Ends the object for good; a running recording is thrown away. Later calls do nothing. */
    [[nodiscard]] virtual QCoro::Task<void> dispose() = 0;

signals:
    /** The input level of the running recording, 0 to 1, for a level meter. */
    void levelChanged(double level);
};

/**
 * The first-use download of the speech model files, shared by all recorders of the process:
 * active with a fraction from 0 to 1 while files are downloaded, inactive at all other times.
 */
class SpeechDownload final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)

public:
    [[nodiscard]] static SpeechDownload &instance()
    {
        static SpeechDownload download;
        return download;
    }

    [[nodiscard]] bool active() const { return m_fraction.has_value(); }
    [[nodiscard]] double fraction() const { return m_fraction.value_or(0.0); }
    [[nodiscard]] std::optional<double> progress() const { return m_fraction; }

    /** Only on the UI thread; notifies only when the value changed. */
    void setProgress(std::optional<double> fraction)
    {
        if (fraction == m_fraction)
            return;
        m_fraction = fraction;
        emit changed();
    }

signals:
    void changed();

private:
    SpeechDownload() = default;
    std::optional<double> m_fraction;
};

/**
 * Where dictation sheets get their recorder. The application installs the on-device recorder
 * at start-up; without a factory speech is not available and the sheet offers typing only.
 */
class SpeechRecorders final
{
public:
    using Factory = std::function<std::unique_ptr<SpeechRecorder>()>;

    static void setFactory(Factory factory) { slot() = std::move(factory); }
    [[nodiscard]] static bool available() { return static_cast<bool>(slot()); }
    /** A new recorder, or none when speech is not available. */
    [[nodiscard]] static std::unique_ptr<SpeechRecorder> create()
    {
        return slot() ? slot()() : nullptr;
    }

private:
    static Factory &slot()
    {
        static Factory factory;
        return factory;
    }
};
