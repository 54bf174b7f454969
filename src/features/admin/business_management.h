#pragma once

#include "models.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

/**
 * The management sheet of one catalogue business, opened from the card's "more" menu: the team's
 * responsible seller, the team's corrected phone, the possible duplicates and the team's reports.
 * Every save runs alone; after it the caller's change callback refreshes the map, then the sheet
 * reloads its own data. Each step reports its own outcome: a saved change is never reported as
 * failed because the refresh after it failed.
 */
class BusinessManagementModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    /** Raised after every save attempt, so that the seller choice shows the stored assignee again. */
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    /** {value, text}: "Χωρίς ανάθεση" (value "") and the team's members in the team's order. */
    Q_PROPERTY(QVariantList sellerChoices READ sellerChoices NOTIFY changed)
    /** The choice showing the assignee; -1 when the assignee is no longer a member. */
    Q_PROPERTY(int sellerIndex READ sellerIndex NOTIFY changed)
    Q_PROPERTY(QString assigneeName READ assigneeName NOTIFY changed)
    /** The phone field's text when the sheet opened: the draft, else the corrected phone. */
    Q_PROPERTY(QString phoneText READ phoneText NOTIFY changed)
    Q_PROPERTY(QString phoneHint READ phoneHint NOTIFY changed)
    /** {title, subtitle} */
    Q_PROPERTY(QVariantList duplicates READ duplicates NOTIFY changed)
    /** {id, title, subtitle, closed} */
    Q_PROPERTY(QVariantList reports READ reports NOTIFY changed)
    /** {key, label} in the kinds' declared order. */
    Q_PROPERTY(QVariantList reportKinds READ reportKinds CONSTANT)
public:
    using ChangeCallback = std::function<QCoro::Task<void>()>;

    explicit BusinessManagementModel(QObject *parent = nullptr);

    /** Starts the sheet over the browse controller's business and team; reloading the controller is the change callback. */
    Q_INVOKABLE bool open(QObject *browseController, const QString &businessId);
    /** Starts the sheet: the phone field from the draft, then the first load. */
    void begin(Business business, TeamContext team, ChangeCallback onChange);
    /** The sheet has closed: results that arrive later change nothing. */
    Q_INVOKABLE void close();

    [[nodiscard]] QString title() const { return m_business.name; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool isOwner() const { return m_team.me.isOwner; }
    [[nodiscard]] int revision() const { return m_revision; }
    [[nodiscard]] QVariantList sellerChoices() const;
    [[nodiscard]] int sellerIndex() const;
    [[nodiscard]] QString assigneeName() const;
    [[nodiscard]] QString phoneText() const { return m_phoneText; }
    [[nodiscard]] QString phoneHint() const { return m_business.phone.value_or(QString()); }
    [[nodiscard]] QVariantList duplicates() const;
    [[nodiscard]] QVariantList reports() const;
    [[nodiscard]] static QVariantList reportKinds();
    [[nodiscard]] std::optional<QString> assignee() const { return m_assignee; }
    [[nodiscard]] QString draftScope() const;

    /** Empty, or "+" optional, 7 to 30 of digits, blanks, "()-", holding 7 to 15 digits. */
    [[nodiscard]] static bool phoneAccepted(const QString &trimmed);

    /** Every change of the phone field: kept as the draft until saved or the process ends. */
    Q_INVOKABLE void phoneEdited(const QString &text);
    Q_INVOKABLE void load();
    /** The seller chosen; the empty text is "Χωρίς ανάθεση". */
    Q_INVOKABLE void chooseSeller(const QString &userId);
    Q_INVOKABLE void savePhone(const QString &fieldText);
    /** A report of the kind with the reason dialog's note (possibly empty). */
    Q_INVOKABLE void report(const QString &kindKey, const QString &note);
    Q_INVOKABLE void resolve(const QString &reportId);

    QCoro::Task<void> loadNow();
    QCoro::Task<void> chooseSellerNow(QString userId);
    /** False when the text was refused and nothing was sent. */
    QCoro::Task<bool> savePhoneNow(QString fieldText);
    QCoro::Task<void> reportNow(QString kindKey, QString note);
    QCoro::Task<void> resolveNow(QString reportId);

signals:
    void changed();
    void snack(const QString &text);

private:
    /** The opening a save started in and the change callback it was given there. */
    struct SaveTicket
    {
        int opening = 0;
        ChangeCallback onChange;
    };
    /** A save starts: busy, no error. */
    SaveTicket startSave();
    /**
     * After a save attempt: on success the change callback, the reload and the success text, each
     * reporting its own failure; shown only while the sheet is still that opening's.
     */
    QCoro::Task<void> finishSave(bool saved, QString successText, SaveTicket ticket);
    /** The sheet is shown, and for that opening (begin() makes a new one). */
    [[nodiscard]] bool current(int opening) const;

    Business m_business;
    TeamContext m_team;
    ChangeCallback m_onChange;
    QString m_phoneText;
    std::optional<QString> m_assignee;
    QJsonObject m_quality;
    QString m_errorText;
    bool m_loading = true;
    bool m_busy = false;
    bool m_shown = false;
    int m_opening = 0;
    int m_revision = 0;
};
