#pragma once

#include "company_lookups.h"
#include "checks_repository.h"
#include "gemi_records.h"
#include "google_places.h"
#include "insight_records.h"
#include "models.h"
#include "ordered_json.h"
#include "public_money_repository.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

/**
 * What the details tab and its company boxes may do: the business's company lookups and the
 * card's save and call paths, each bound by the card to one business.
 */
struct CompanyActions : CompanyLookups
{
    /** The card's save path: status-row changes and the message shown once saved. */
    std::function<void(OrderedRow, QString)> save;
    /** The card's call flow for a number. */
    std::function<void(QString)> call;
};

/**
 * The details tab's state for the card's business: the contact rows, the Google box (which lives
 * with the card, not with the tab, so it survives tab changes) and the actions its company boxes
 * are built over. Another business (or draft scope) forgets the Google result, and a lookup that
 * finishes after such a switch is dropped.
 */
class CompanyDetails : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The card makes the details tab's state")

    Q_PROPERTY(QString businessId READ businessId NOTIFY changed)
    Q_PROPERTY(QString businessName READ businessName NOTIFY changed)
    Q_PROPERTY(QString phoneLine READ phoneLine NOTIFY changed)
    /** "διορθωμένο · αρχικό: …"; empty without a corrected phone. */
    Q_PROPERTY(QString correctedNote READ correctedNote NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString emailLink READ emailLink NOTIFY changed)
    /** [{text, link, dead}] of the website, then [{text, link}] of each social link. */
    Q_PROPERTY(QVariantList links READ links NOTIFY changed)
    Q_PROPERTY(QString lastCallText READ lastCallText NOTIFY changed)
    Q_PROPERTY(bool canCallContact READ canCallContact NOTIFY changed)
    Q_PROPERTY(bool canGoogle READ canGoogle NOTIFY changed)
    Q_PROPERTY(bool googleLoading READ googleLoading NOTIFY googleChanged)
    Q_PROPERTY(QString googleInfo READ googleInfo NOTIFY googleChanged)
    /** The held place details for the view, empty when none is held. */
    Q_PROPERTY(QVariantMap google READ google NOTIFY googleChanged)
    Q_PROPERTY(bool hasGoogle READ hasGoogle NOTIFY googleChanged)

public:
    explicit CompanyDetails(QObject *parent = nullptr);

    /** A new build of the card: scopeKey tells another business or draft scope apart. */
    void setCard(const QString &scopeKey, const Business &business, const std::optional<QString> &lastCallerName,
                 CompanyActions actions);

    [[nodiscard]] const CompanyActions &actions() const { return m_actions; }
    [[nodiscard]] QString businessId() const { return m_business.id; }
    [[nodiscard]] QString businessName() const { return m_business.name; }
    [[nodiscard]] QString phoneLine() const;
    [[nodiscard]] QString correctedNote() const;
    [[nodiscard]] QString email() const { return m_business.email.value_or(QString()); }
    [[nodiscard]] QString emailLink() const;
    [[nodiscard]] QVariantList links() const;
    [[nodiscard]] QString lastCallText() const;
    [[nodiscard]] bool canCallContact() const;
    [[nodiscard]] bool canGoogle() const { return bool(m_actions.googleDetails); }
    [[nodiscard]] bool googleLoading() const { return m_googleLoading; }
    [[nodiscard]] QString googleInfo() const { return m_googleInfo; }
    [[nodiscard]] QVariantMap google() const;
    [[nodiscard]] bool hasGoogle() const { return m_google.has_value(); }

    /** Whether the Google phone differs from the dial phone (and "Χρήση ως σωστό" is offered). */
    [[nodiscard]] static bool googlePhoneDiffers(const GoogleDetails &details, const std::optional<QString> &dialPhone);

    /** Saves the contact person: each text trimmed, none when empty. */
    Q_INVOKABLE void saveContact(const QString &name, const QString &role, const QString &phone);
    Q_INVOKABLE void callContact();
    /** Fetches the Google details; nothing while one runs or without the action. */
    Q_INVOKABLE void loadGoogle();
    /** The "Google" quick action: a lookup unless a result is held or one runs. */
    Q_INVOKABLE void loadGoogleIfIdle();
    Q_INVOKABLE void useGooglePhone();

signals:
    void changed();
    void googleChanged();
    void toast(const QString &text);
    /** The Google phone was taken as the corrected phone: the card's phone field shows it. */
    void correctedPhoneChosen(const QString &phone);

private:
    QString m_scopeKey;
    Business m_business;
    std::optional<QString> m_lastCallerName;
    CompanyActions m_actions;
    std::optional<GoogleDetails> m_google;
    bool m_googleLoading = false;
    QString m_googleInfo;
    /** Bumped by every switch of business, so late answers know they are stale. */
    quint64 m_generation = 0;
};
