#pragma once

#include "dictation_result.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

class AiConfig;
class SpeechRecorder;

/**
 * The dictation sheet's state: capture (record on the device or type, then organise) and review
 * (note, outcome and follow-up, each editable) of one sheet opening. open() starts it; it ends
 * with saved() and result(), or with closed() without one. A recording in progress is thrown
 * away whenever the sheet goes, and the application going to the background ends speech for the
 * rest of the sheet's life.
 */
class DictationSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString title READ title NOTIFY opened)
    Q_PROPERTY(QString privacyLine READ privacyLine NOTIFY opened)
    Q_PROPERTY(QString limitLine READ limitLine CONSTANT)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool organising READ organising NOTIFY stateChanged)
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadChanged)
    Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY downloadChanged)
    Q_PROPERTY(QString downloadLine READ downloadLine NOTIFY downloadChanged)
    Q_PROPERTY(QString transcript READ transcript WRITE setTranscript NOTIFY transcriptChanged)
    Q_PROPERTY(bool canOrganise READ canOrganise NOTIFY stateChanged)
    Q_PROPERTY(bool reviewing READ reviewing NOTIFY stateChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY reviewChanged)
    /** The chosen outcome's wire key, empty for none. */
    Q_PROPERTY(QString outcome READ outcome NOTIFY reviewChanged)
    /** [{key, label}] in the order the chips show them. */
    Q_PROPERTY(QVariantList outcomes READ outcomes NOTIFY opened)
    Q_PROPERTY(bool hasFollowUp READ hasFollowUp NOTIFY reviewChanged)
    Q_PROPERTY(QString followUpLabel READ followUpLabel NOTIFY reviewChanged)
    /** The date picker's range and its first shown day, as "yyyy-MM-dd" calendar days. */
    Q_PROPERTY(QString firstDay READ firstDayText NOTIFY reviewChanged)
    Q_PROPERTY(QString lastDay READ lastDayText NOTIFY reviewChanged)
    Q_PROPERTY(QString pickerDay READ pickerDayText NOTIFY reviewChanged)

public:
    /** The most a recording lasts, in minutes; the recorder stops there. */
    static constexpr int kLimitMinutes = 5;

    explicit DictationSheetModel(QObject *parent = nullptr);
    ~DictationSheetModel() override;

    /** A new opening for a business: empty transcript, capture step, a fresh recorder when speech is here. */
    Q_INVOKABLE void open(const QString &businessName);
    /** The microphone button: starts, or stops and appends the recognised text. */
    Q_INVOKABLE void toggle();
    /** "Οργάνωση": stops a running recording first, then reads the whole transcript. */
    Q_INVOKABLE void organise();
    /** "Πίσω": the capture step again; the reading is dropped, the transcript stays. */
    Q_INVOKABLE void back();
    /** A chip: chooses its outcome, or clears it when it was the chosen one. */
    Q_INVOKABLE void chooseOutcome(const QString &key);
    /** A day was picked; true when a time is to be asked next (appointments), starting at 11:00. */
    Q_INVOKABLE bool pickDay(const QDate &day);
    /** The time for the picked day. */
    Q_INVOKABLE void pickTime(int hour, int minute);
    /** The time picker was cancelled: the picked day at midnight. */
    Q_INVOKABLE void skipTime();
    Q_INVOKABLE void clearFollowUp();
    /** "Αποθήκευση": the reading is ready in result(), then saved(). */
    Q_INVOKABLE void save();
    /** The sheet went (saved or dismissed): the recorder is disposed, late answers change nothing. */
    Q_INVOKABLE void close();
    /** The application went to the background: speech is over for this sheet, typing stays. */
    Q_INVOKABLE void suspend();

    /** The reading the user saved; none until save() and after a dismissal. */
    [[nodiscard]] std::optional<DictationResult> result() const { return m_saved; }

    /**
     * Where the organising happens, said only as far as it is true: the local assistant when its
     * endpoint is enabled and allowed (a loopback address), else the rules inside the application.
     */
    [[nodiscard]] static QString privacyLine(const AiConfig &config);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString privacyLine() const;
    [[nodiscard]] QString limitLine() const;
    [[nodiscard]] bool available() const { return m_available; }
    [[nodiscard]] bool listening() const { return m_listening; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool organising() const { return m_organising; }
    [[nodiscard]] bool micEnabled() const { return m_available && !m_busy; }
    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] double level() const { return m_level; }
    [[nodiscard]] bool downloading() const;
    [[nodiscard]] double downloadFraction() const;
    [[nodiscard]] QString downloadLine() const;
    [[nodiscard]] QString transcript() const { return m_transcript; }
    void setTranscript(const QString &text);
    [[nodiscard]] bool canOrganise() const;
    [[nodiscard]] bool reviewing() const { return m_reading.has_value(); }
    [[nodiscard]] QString note() const { return m_note; }
    void setNote(const QString &text);
    [[nodiscard]] QString outcome() const;
    [[nodiscard]] QVariantList outcomes() const;
    [[nodiscard]] bool hasFollowUp() const { return m_followUp.has_value(); }
    [[nodiscard]] std::optional<QDateTime> followUp() const { return m_followUp; }
    [[nodiscard]] QString followUpLabel() const;
    [[nodiscard]] QDate firstDay() const;
    [[nodiscard]] QDate lastDay() const;
    [[nodiscard]] QDate pickerDay() const;
    [[nodiscard]] QString firstDayText() const { return firstDay().toString(Qt::ISODate); }
    [[nodiscard]] QString lastDayText() const { return lastDay().toString(Qt::ISODate); }
    [[nodiscard]] QString pickerDayText() const { return pickerDay().toString(Qt::ISODate); }

    /** For tests; not owned. AiConfig::instance() otherwise. */
    void setConfig(const AiConfig *config) { m_config = config; }

signals:
    void opened();
    void stateChanged();
    void levelChanged();
    void downloadChanged();
    void transcriptChanged();
    void reviewChanged();
    /** The user saved: result() holds the reading. */
    void saved();
    /** A toggle or an organising run ended (for tests and the view's focus). */
    void settled();

private:
    QCoro::Task<void> runToggle();
    QCoro::Task<void> runOrganise();
    void disposeRecorder();
    void setError(std::optional<QString> greek);

    const AiConfig *m_config;
    std::unique_ptr<SpeechRecorder> m_recorder;
    QString m_businessName;
    QString m_transcript;
    bool m_shown = false;
    bool m_available = false;
    bool m_recording = false;
    bool m_listening = false;
    bool m_busy = false;
    bool m_organising = false;
    double m_level = 0;
    std::optional<QString> m_error;
    std::optional<DictationResult> m_reading;
    QString m_note;
    std::optional<CallOutcome> m_outcome;
    std::optional<QDateTime> m_followUp;
    std::optional<QDate> m_pickedDay;
    std::optional<DictationResult> m_saved;
    // Each opening counts up, so an answer of an earlier opening is recognised and dropped; the
    // recorder's own count also moves when speech ends while the sheet stays.
    quint64 m_generation = 0;
    quint64 m_speech = 0;
};
