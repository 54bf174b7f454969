#pragma once

#include "ai_service.h"
#include "external_link.h"
#include "models.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AiConfig;

/**
 * The message dialog's state: the assistant drafts an e-mail or SMS from the business's name,
 * category and area, the purpose, tone and instructions; the contact person, dates, the user's
 * name and company are filled in here, on the device. Nothing is saved.
 */
class MessageDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY businessChanged)
    Q_PROPERTY(bool emailEnabled READ emailEnabled NOTIFY businessChanged)
    Q_PROPERTY(bool smsEnabled READ smsEnabled NOTIFY businessChanged)
    Q_PROPERTY(bool sms READ sms WRITE setSms NOTIFY smsChanged)
    Q_PROPERTY(QStringList purposes READ purposes NOTIFY businessChanged)
    Q_PROPERTY(QStringList tones READ tones NOTIFY businessChanged)
    Q_PROPERTY(int purposeIndex MEMBER m_purpose NOTIFY choiceChanged)
    Q_PROPERTY(int toneIndex MEMBER m_tone NOTIFY choiceChanged)
    Q_PROPERTY(QString instructions MEMBER m_instructions NOTIFY textsChanged)
    Q_PROPERTY(QString subject MEMBER m_subject NOTIFY textsChanged)
    Q_PROPERTY(QString body MEMBER m_body NOTIFY textsChanged)
    Q_PROPERTY(bool drafting READ drafting NOTIFY stateChanged)
    Q_PROPERTY(bool drafted READ drafted NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
public:
    explicit MessageDialogModel(QObject *parent = nullptr);

    /** Starts the dialog for a business: kind, choices and texts back to their first state. */
    void setBusiness(const Business &business, std::optional<QString> areaName, std::optional<QString> categoryLabel,
                     std::optional<QString> userName);
    /** The same from the browse controller's form of a business (BrowseController::toVariant). */
    Q_INVOKABLE void start(const QVariantMap &business, const QString &areaName, const QString &categoryLabel,
                           const QString &userName);

    /** Asks the assistant for a draft; the fields take it, placeholders filled, replacing edits. */
    Q_INVOKABLE void draft();
    /** The body for an SMS, else subject, a blank line and body, to the system clipboard. */
    Q_INVOKABLE void copy();
    /** Hands the e-mail to the mail program; closeRequested() when it took it. */
    Q_INVOKABLE void openInMail();
    /** The dialog went away: answers still under way change nothing. */
    Q_INVOKABLE void close();

    /** The text copy() puts on the clipboard. */
    [[nodiscard]] QString copyText() const;
    /** What the placeholders stand for, worked out from the business. */
    [[nodiscard]] QHash<QString, std::optional<QString>> placeholderValues() const;

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool emailEnabled() const;
    [[nodiscard]] bool smsEnabled() const;
    [[nodiscard]] bool sms() const { return m_sms; }
    void setSms(bool sms);
    [[nodiscard]] QStringList purposes() const;
    [[nodiscard]] QStringList tones() const;
    [[nodiscard]] bool drafting() const { return m_drafting; }
    [[nodiscard]] bool drafted() const { return m_drafted; }
    [[nodiscard]] QString error() const { return m_error; }

    /** Services for tests; none owned. */
    void setConfig(const AiConfig *config) { m_config = config; }
    void setClientFactory(AiService::ClientFactory factory) { m_factory = std::move(factory); }
    void setLauncher(LinkLauncher *launcher) { m_launcher = launcher; }

signals:
    void businessChanged();
    void smsChanged();
    void choiceChanged();
    void textsChanged();
    void stateChanged();
    /** A short confirmation for the snack bar. */
    void notice(const QString &text);
    void closeRequested();

private:
    QCoro::Task<> runDraft();

    const AiConfig *m_config;
    AiService::ClientFactory m_factory;
    LinkLauncher *m_launcher;
    Business m_business;
    std::optional<QString> m_area;
    std::optional<QString> m_category;
    std::optional<QString> m_userName;
    bool m_sms = false;
    int m_purpose = 0;
    int m_tone = 0;
    QString m_instructions;
    QString m_subject;
    QString m_body;
    bool m_drafting = false;
    bool m_drafted = false;
    bool m_open = true;
    QString m_error;
};
