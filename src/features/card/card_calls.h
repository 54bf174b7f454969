#pragma once

#include "business_card_actions.h"
#include "file_saver.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class BusinessCardModel;
class LinkLauncher;

/**
 * The card's work with one business after the upper card: the call flow with its outcome question,
 * the callback and appointment pickers, the next-steps tab (deal, script, team tags, calendar
 * file), the notes tab's saves and the history tab. It edits only through the card's one save path
 * and its actions record; every step after a wait checks that the card still shows the business.
 */
class CardCalls : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The card's model makes it")

    Q_PROPERTY(bool hasCallback READ hasCallback NOTIFY changed)
    Q_PROPERTY(QString callbackLabel READ callbackLabel NOTIFY changed)
    Q_PROPERTY(bool hasAppointment READ hasAppointment NOTIFY changed)
    Q_PROPERTY(QString appointmentLabel READ appointmentLabel NOTIFY changed)
    Q_PROPERTY(QString dealTitle READ dealTitle NOTIFY changed)
    /** 0 for no stage, then 1..5 for lead, offer, negotiation, won, lost. */
    Q_PROPERTY(int stageIndex READ stageIndex NOTIFY changed)
    /** "—" and the five stages' labels, the dropdown's entries. */
    Q_PROPERTY(QStringList stageLabels READ stageLabels NOTIFY changed)
    /** The progress bar's current step 0..3; -1 without one (none, lost or unknown text). */
    Q_PROPERTY(int stageStep READ stageStep NOTIFY changed)
    Q_PROPERTY(bool stageLost READ stageLost NOTIFY changed)
    Q_PROPERTY(QString dealValueText READ dealValueText WRITE setDealValueText NOTIFY dealValueTextChanged)
    Q_PROPERTY(QString script READ script NOTIFY changed)
    /** [{id, name, color, selected}] in the team's order. */
    Q_PROPERTY(QVariantList tags READ tags NOTIFY changed)
    Q_PROPERTY(QStringList tagColors READ tagColors CONSTANT)
    /** [{key, label, glyph, color}] of the outcomes in their order. */
    Q_PROPERTY(QVariantList outcomes READ outcomes CONSTANT)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY historyChanged)
    /** [{call, title, line, note}] in the order received. */
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
    Q_PROPERTY(FileSaver *saver READ saver WRITE setSaver NOTIFY saverChanged)

public:
    explicit CardCalls(BusinessCardModel *card);
    ~CardCalls() override;

    [[nodiscard]] bool hasCallback() const;
    [[nodiscard]] QString callbackLabel() const;
    [[nodiscard]] bool hasAppointment() const;
    [[nodiscard]] QString appointmentLabel() const;
    [[nodiscard]] QString dealTitle() const;
    [[nodiscard]] int stageIndex() const;
    [[nodiscard]] QStringList stageLabels() const;
    [[nodiscard]] int stageStep() const;
    [[nodiscard]] bool stageLost() const;
    [[nodiscard]] QString dealValueText() const { return m_dealValueText; }
    void setDealValueText(const QString &text);
    [[nodiscard]] QString script() const;
    [[nodiscard]] QVariantList tags() const;
    [[nodiscard]] static QStringList tagColors();
    [[nodiscard]] static QVariantList outcomes();
    [[nodiscard]] bool historyLoading() const { return m_historyLoading; }
    [[nodiscard]] QVariantList history() const { return m_history; }
    [[nodiscard]] FileSaver *saver() const { return m_saver; }
    void setSaver(FileSaver *saver);
    /** Replaces the system's handlers of tel links (tests). Not owned. */
    void setLauncher(LinkLauncher *launcher) { m_launcher = launcher; }

    /** One row of the history tab. */
    [[nodiscard]] static QVariantMap historyRow(const HistoryEntry &entry);

    /** The call flow; an empty number dials the business's own. Completes when the outcome is asked. */
    QCoro::Task<void> runCall(QString number);
    /** The outcome dialog's choice: saved against the call, then turned into the next step. */
    QCoro::Task<void> runOutcome(CallOutcome outcome, std::optional<QString> note);

    /** Does nothing while a call flow runs: from the press until its outcome is answered or skipped. */
    Q_INVOKABLE void call(const QString &number = {});
    [[nodiscard]] bool calling() const { return m_calling; }
    Q_INVOKABLE void answerOutcome(const QString &outcomeKey, const QString &note);
    /** Skip, dismiss or dictation: the call keeps its "dialed" outcome. */
    Q_INVOKABLE void skipOutcome();

    Q_INVOKABLE void pickCallback();
    Q_INVOKABLE void pickAppointment();
    /** The date picker's day (callback or appointment, as asked). */
    Q_INVOKABLE void chooseDate(const QDate &day);
    /** The same from the view's calendar; month 1..12. */
    Q_INVOKABLE void chooseDay(int year, int month, int day) { chooseDate(QDate(year, month, day)); }
    /** The time picker's answer for the appointment's day. */
    Q_INVOKABLE void chooseTime(int hour, int minute);
    Q_INVOKABLE void cancelPicker();

    Q_INVOKABLE void removeCallback();
    Q_INVOKABLE void cancelAppointment();
    Q_INVOKABLE void submitAppointmentNote(const QString &text);
    Q_INVOKABLE void chooseStage(int index);
    Q_INVOKABLE void saveValue();
    Q_INVOKABLE void toggleTag(const QString &tagId);
    Q_INVOKABLE void createTag(const QString &name, const QString &color);
    Q_INVOKABLE void saveIcs();
    Q_INVOKABLE void saveNotes();
    Q_INVOKABLE void savePhone();
    Q_INVOKABLE void loadHistory();

    QCoro::Task<void> runCreateTag(QString name, QString color);
    QCoro::Task<void> runSaveIcs(QString name, QByteArray text);
    /** The calendar file of the business's appointment, written now. */
    [[nodiscard]] static QByteArray icsFor(const Business &business);

signals:
    void changed();
    void dealValueTextChanged();
    void historyChanged();
    void saverChanged();
    /** The view asks how the call went, for the business named. */
    void outcomeRequested(const QString &name);
    /** The view opens the date picker with these bounds; the answer comes back through chooseDate. */
    void dateRequested(const QString &initial, const QString &first, const QString &last, const QString &help);
    /** The view opens the time picker; the answer comes back through chooseTime. */
    void timeRequested(int hour, int minute, const QString &help);

private:
    enum class Picking { none, callback, appointment };

    [[nodiscard]] const Business *business() const;
    [[nodiscard]] bool stillShows(const QString &businessId) const;
    [[nodiscard]] static QDate today();
    void syncDealValue();
    void markOpportunity();
    void toast(const QString &text);
    void save(std::initializer_list<std::pair<const char *, QJsonValue>> changes, const QString &okMessage);

    QPointer<BusinessCardModel> m_card;
    QPointer<FileSaver> m_saver;
    LinkLauncher *m_launcher;
    std::optional<QString> m_callLogId;
    QString m_callBusinessId;
    bool m_calling = false;
    Picking m_picking = Picking::none;
    QDate m_appointmentDay;
    QString m_dealValueText;
    // The business and value the deal field was last filled from.
    std::optional<std::pair<QString, std::optional<double>>> m_dealSyncedFrom;
    bool m_historyLoading = false;
    QVariantList m_history;
    quint64 m_historyGeneration = 0;
};
