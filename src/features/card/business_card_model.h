#pragma once

#include "business_card_actions.h"
#include "card_calls.h"
#include "dictation_result.h"
#include "company_details.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

/**
 * The business card's state over one BusinessCardActions record: what the upper card shows
 * (header, pills, status, call button, quick actions, menu, queue bar), the edit fields with their
 * drafts, the one save path of every edit and the report, do-not-call and erase flows with their
 * reason question. The browse page hands it new inputs and actions at every build; a different
 * business (or draft scope) resets the card, the same one keeps what the user is typing.
 *
 * Edits run one after another: an edit that starts while another is saving waits for it, so the
 * controller's revert of a refused edit never undoes an edit that followed it.
 */
class BusinessCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The browse page makes the card's model")

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString businessId READ businessId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString categoryIcon READ categoryIcon NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    /** [{text, glyph, color, dot}]: color tints text and border, dot only the dot. */
    Q_PROPERTY(QVariantList pills READ pills NOTIFY changed)
    /** "open", "client" or "rejected". */
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool hasPhone READ hasPhone NOTIFY changed)
    Q_PROPERTY(QString callLine READ callLine NOTIFY changed)
    /** "τελευταία:\n{caller}, {date}"; empty without a last call. */
    Q_PROPERTY(QString lastCall READ lastCall NOTIFY changed)
    Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY changed)
    Q_PROPERTY(QString webLabel READ webLabel NOTIFY changed)
    Q_PROPERTY(QString webLink READ webLink NOTIFY changed)
    Q_PROPERTY(bool canGoogle READ canGoogle NOTIFY changed)
    Q_PROPERTY(bool canMessage READ canMessage NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
    Q_PROPERTY(bool canErase READ canErase NOTIFY changed)
    Q_PROPERTY(bool hasQueue READ hasQueue NOTIFY changed)
    Q_PROPERTY(bool canStop READ canStop NOTIFY changed)
    Q_PROPERTY(QString queueLabel READ queueLabel NOTIFY changed)
    Q_PROPERTY(double queueProgress READ queueProgress NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    /** An edit is saving or waiting for the one before it. */
    Q_PROPERTY(bool busy READ busy NOTIFY savingChanged)
    /** The last call-log row of this card (the outcome is saved against it); empty when none. */

    // The edit fields; each view writes its text and focus back.
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY fieldsChanged)
    Q_PROPERTY(bool notesDirty READ notesDirty NOTIFY fieldsChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY fieldsChanged)
    Q_PROPERTY(QString contactName READ contactName WRITE setContactName NOTIFY fieldsChanged)
    Q_PROPERTY(QString contactRole READ contactRole WRITE setContactRole NOTIFY fieldsChanged)
    Q_PROPERTY(QString contactPhone READ contactPhone WRITE setContactPhone NOTIFY fieldsChanged)
    Q_PROPERTY(QString appointmentNote READ appointmentNote WRITE setAppointmentNote NOTIFY fieldsChanged)
    Q_PROPERTY(bool phoneFocused MEMBER m_phoneFocused NOTIFY focusChanged)
    /**
     * Per field ("notes", "corrected_phone", "contact", "appointment_note", "deal_value"): the line
     * saying that a teammate saved another value meanwhile, with that value; absent otherwise.
     */
    Q_PROPERTY(QVariantMap meanwhile READ meanwhile NOTIFY fieldsChanged)
    Q_PROPERTY(bool contactFocused MEMBER m_contactFocused NOTIFY focusChanged)

public:
    /** The reason flows the card can ask for. */
    enum class Ask { none, report, doNotCall, erase };

    explicit BusinessCardModel(QObject *parent = nullptr);
    ~BusinessCardModel() override;

    /** A new build of the card: the inputs and actions of the selected business. */
    void setCard(BusinessCardInputs inputs, BusinessCardActions actions);
    /** No business is selected (or it is not held): the card goes. */
    void clear();

    [[nodiscard]] bool shown() const { return m_inputs.has_value(); }
    [[nodiscard]] const BusinessCardActions &actions() const { return m_actions; }
    [[nodiscard]] QString businessId() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString categoryIcon() const;
    [[nodiscard]] bool favorite() const;
    [[nodiscard]] QVariantList pills() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] bool hasPhone() const;
    [[nodiscard]] QString callLine() const;
    [[nodiscard]] QString lastCall() const;
    [[nodiscard]] bool hasEmail() const;
    [[nodiscard]] QString webLabel() const;
    /** The website's address, else the first social address that parses; none when neither. */
    [[nodiscard]] std::optional<QUrl> webUrl() const;
    [[nodiscard]] QString webLink() const;
    [[nodiscard]] bool canGoogle() const { return bool(m_actions.googleDetails); }
    [[nodiscard]] bool canMessage() const;
    [[nodiscard]] bool canManage() const { return bool(m_actions.manage); }
    [[nodiscard]] bool canErase() const { return bool(m_actions.erase); }
    [[nodiscard]] bool hasQueue() const { return bool(m_actions.next); }
    [[nodiscard]] bool canStop() const { return bool(m_actions.stop); }
    [[nodiscard]] QString queueLabel() const;
    [[nodiscard]] double queueProgress() const;
    [[nodiscard]] int tab() const { return m_tab; }
    void setTab(int tab);
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool busy() const { return m_serving != m_nextTicket; }

    [[nodiscard]] QString notes() const { return m_notes; }
    void setNotes(const QString &text);
    [[nodiscard]] bool notesDirty() const { return m_notesDirty; }
    [[nodiscard]] QString phone() const { return m_phone; }
    void setPhone(const QString &text);
    [[nodiscard]] QString contactName() const { return m_contactName; }
    void setContactName(const QString &text);
    [[nodiscard]] QString contactRole() const { return m_contactRole; }
    void setContactRole(const QString &text);
    [[nodiscard]] QString contactPhone() const { return m_contactPhone; }
    void setContactPhone(const QString &text);
    [[nodiscard]] QString appointmentNote() const { return m_appointmentNote; }
    void setAppointmentNote(const QString &text);
    [[nodiscard]] QVariantMap meanwhile() const;

    /** The stored value a field was last filled from: what a save of the field starts from. */
    [[nodiscard]] QJsonValue seen(const QString &column) const { return m_seen.value(column); }
    /** A field outside the card's own state (the deal value) was filled from this stored value. */
    void markSeen(const QString &column, const QJsonValue &value);
    /**
     * A field keeps its unsaved text over a new stored value: say that the stored value changed
     * when it is neither the one the field started from nor a save of this card on its way.
     */
    void keepOver(const QString &column, const QJsonValue &stored);

    /** The directions page of the public map site for a position, 6 decimals each. */
    [[nodiscard]] static QUrl directionsLink(double lat, double lng);
    /** A tag colour ("#" and six hex digits) as a colour; the default tag colour when it does not parse. */
    [[nodiscard]] static QString tagColor(const QString &text);

    /**
     * The one save path: changes of status-row keys, okMessage shown when saved. Waits for any
     * edit before it. A notes save that starts while notes are saving does nothing. A field saved
     * as a whole value is saved against the value it was filled from; notesLine is added under
     * the notes as they are stored.
     */
    QCoro::Task<void> save(OrderedRow changes, QString okMessage, std::optional<QString> notesLine = std::nullopt);
    /** changes: status-row keys to values (null for none). */
    Q_INVOKABLE void requestSave(const QVariantMap &changes, const QString &okMessage);

    // Upper card
    Q_INVOKABLE void setStatus(const QString &statusKey);
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void close();
    Q_INVOKABLE void next();
    Q_INVOKABLE void stop();
    /** The "mailto" link of the business's e-mail; empty without one. */
    Q_INVOKABLE QString emailLink() const;
    Q_INVOKABLE QString directions() const;
    /** The "Google" tile: the details tab. */
    Q_INVOKABLE void showGoogle();

    // Menu flows
    /** [{key, label}] of the report kinds in their order. */
    Q_INVOKABLE QVariantList reportKinds() const;
    /** A report kind was chosen in the list: the reason question follows. */
    Q_INVOKABLE void chooseReport(const QString &kindKey);
    Q_INVOKABLE void askDoNotCall();
    Q_INVOKABLE void askErase();
    Q_INVOKABLE void manage();
    /** The reason dialog's answer: the note as typed, or cancelled. */
    Q_INVOKABLE void answerReason(const QString &note);
    Q_INVOKABLE void cancelReason();
    /** The note the reason dialog yields: trimmed, possibly empty. */
    [[nodiscard]] static QString reasonNote(const QString &typed) { return typed.trimmed(); }

signals:
    void changed();
    void fieldsChanged();
    void focusChanged();
    void tabChanged();
    void savingChanged();
    /** A snack-bar message. */
    void toast(const QString &text);
    /** The view shows the reason dialog with these texts; its answer comes back through answerReason. */
    void reasonRequested(const QString &title, const QString &message, const QString &confirmLabel, bool danger);
    /** A flow ended (successfully or not): the view may close its dialogs. */
    void flowFinished();
    /** One edit's turn ended (the next waiting one may start). */
    void turnDone();

private:
    void syncFields(bool force);
    void rememberNotes();
    /** Puts text into one of the typed fields, saying so when it differed. */
    void setField(QString &field, const QString &text);
    /** Waits for the edits before it, runs edit, then lets the next one go. */
    QCoro::Task<void> inTurn(std::function<QCoro::Task<void>()> edit);
    QCoro::Task<void> saveNow(OrderedRow changes, QString okMessage, std::optional<QString> notesLine);
    /** The stored value column changed to, when it is not the field's own starting value. */
    void noteMeanwhile(const QString &column, const QJsonValue &stored);
    /** "A teammate saved meanwhile" with the field's value in row. */
    [[nodiscard]] static QString meanwhileText(const QString &field, const QJsonObject &row);
    QCoro::Task<void> runFlow(Ask ask, std::optional<ReportKind> kind, std::optional<QString> note);
    [[nodiscard]] bool sameCard(const QString &businessId, const std::optional<QString> &scope) const;
    void setSaving(bool saving);
    void announceBusy();

    std::optional<BusinessCardInputs> m_inputs;
    BusinessCardActions m_actions;
    int m_tab = 0;
    bool m_saving = false;
    bool m_syncing = false;
    bool m_notesDirty = false;
    bool m_phoneFocused = false;
    bool m_contactFocused = false;
    QString m_notes;
    QString m_phone;
    QString m_contactName;
    QString m_contactRole;
    QString m_contactPhone;
    QString m_appointmentNote;
    // Per column: the stored value its field was filled from, and the value a save of this card
    // is sending; per field: the teammate's stored value shown beside unsaved text.
    QHash<QString, QJsonValue> m_seen;
    QHash<QString, QJsonValue> m_pending;
    QHash<QString, QString> m_meanwhile;
    Ask m_asking = Ask::none;
    std::optional<ReportKind> m_askedKind;
    // Edits take tickets and run when m_serving reaches theirs.
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    bool m_flowRunning = false;

    // ---- Call flow, next steps, notes and history ----
    Q_PROPERTY(CardCalls *calls READ calls CONSTANT)

public:
    [[nodiscard]] CardCalls *calls() const { return m_calls; }
    /** The inputs of the current build; none while no business is shown. */
    [[nodiscard]] const std::optional<BusinessCardInputs> &inputs() const { return m_inputs; }

private:
    CardCalls *m_calls = new CardCalls(this);
    // ---- Dictation and message actions ----
public:
    /** "Υπαγόρευση": the view shows the dictation sheet for this business; its answer comes to finishDictation. */
    Q_INVOKABLE void dictate();
    /**
     * The dictation sheet (a DictationSheetModel) closed with a saved reading. Nothing happens when
     * the card went or shows another business meanwhile.
     */
    Q_INVOKABLE void finishDictation(QObject *sheet);
    /** A saved reading as the card's changes through the one save path, then the rejection it may mean. */
    QCoro::Task<void> applyDictation(DictationResult result);
    /** "Μήνυμα": the message dialog when the assistant can draft, else the setup prompt. */
    Q_INVOKABLE void message();
    /** Gives a message dialog's model (a MessageDialogModel) this business, its category, area and the user. */
    Q_INVOKABLE void fillMessage(QObject *dialog) const;

Q_SIGNALS:
    void dictationRequested(const QString &businessName);
    void messageRequested();
    void assistantSetupRequested();

private:
    std::optional<QString> m_dictatingFor;
    // ---- Details tab ----
public:
    /** The details tab's state over this card's business: made on first use, kept in step with every build. */
    Q_INVOKABLE CompanyDetails *details();

private:
    void syncDetails();
    CompanyDetails *m_details = nullptr;
};
