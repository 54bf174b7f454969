#pragma once

#include "gemi_repository.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

/**
 * The lead dialog: one new company in full, with the status, favourite mark and note the team
 * shares. Nothing is sent before save(); finished() says the dialog is done, saved or not.
 */
class LeadDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the radar page's lead dialog")
    Q_PROPERTY(QString name READ name NOTIFY leadChanged)
    Q_PROPERTY(QString matchReason READ matchReason NOTIFY leadChanged)
    /** The data rows that hold a value, each {icon, label, value}. */
    Q_PROPERTY(QVariantList rows READ rows NOTIFY leadChanged)
    Q_PROPERTY(QString email READ email NOTIFY leadChanged)
    Q_PROPERTY(QString website READ website NOTIFY leadChanged)
    /** The mailto link of the e-mail row, the address encoded. */
    Q_PROPERTY(QString mailLink READ mailLink NOTIFY leadChanged)
    /** The link the website row opens: "https://" in front unless it starts with "http". */
    Q_PROPERTY(QString websiteLink READ websiteLink NOTIFY leadChanged)
    Q_PROPERTY(bool favorite READ favorite WRITE setFavorite NOTIFY formChanged)
    /** The chosen status's wire key. */
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY formChanged)
    Q_PROPERTY(QString note READ note NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY formChanged)
    /** The five statuses in order, each {key, label, color}. */
    Q_PROPERTY(QVariantList statuses READ statuses CONSTANT)
public:
    static constexpr int kNoteLimit = 4000;

    explicit LeadDialogModel(QObject *parent = nullptr);

    /** Fills the form from the lead; the repository is the page's. */
    void start(const GemiLead &lead, std::shared_ptr<GemiRepository> repository);

    [[nodiscard]] QString name() const { return m_lead.name; }
    [[nodiscard]] QString matchReason() const { return m_lead.matchReason(); }
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QString email() const { return m_lead.email.value_or(QString()); }
    [[nodiscard]] QString website() const { return m_lead.website.value_or(QString()); }
    [[nodiscard]] QString websiteLink() const;
    [[nodiscard]] QString mailLink() const;
    [[nodiscard]] bool favorite() const { return m_favorite; }
    void setFavorite(bool favorite);
    [[nodiscard]] QString status() const { return GemiLeadStatuses::wire(m_status); }
    void setStatus(const QString &key);
    [[nodiscard]] QString note() const { return m_note; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QVariantList statuses() const;
    [[nodiscard]] bool isOpen() const { return m_open; }

    /** Takes the typed note; one longer than the limit is refused (false) and the old one stays. */
    Q_INVOKABLE bool setNote(const QString &note);
    Q_INVOKABLE void save();
    /** Closes without sending anything. */
    Q_INVOKABLE void cancel();

signals:
    void leadChanged();
    void formChanged();
    /** The dialog is done; the page reloads. */
    void finished();
    /** A snack bar's text: the database's refusal. */
    void message(const QString &text);

private:
    QCoro::Task<void> saveNow();
    void finish();

    GemiLead m_lead;
    std::shared_ptr<GemiRepository> m_repository;
    GemiLeadStatus m_status = GemiLeadStatus::newLead;
    bool m_favorite = false;
    QString m_note;
    bool m_busy = false;
    bool m_open = false;
    quint64 m_opening = 0;
};
