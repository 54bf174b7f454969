#pragma once

#include "date_time.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

/** Team-wide status of a company that a radar found. */
enum class GemiLeadStatus { newLead, contacted, interested, client, rejected };

namespace GemiLeadStatuses {
[[nodiscard]] QList<GemiLeadStatus> all();
/** "new", "contacted", "interested", "client", "rejected". */
[[nodiscard]] QString wire(GemiLeadStatus status);
/** The value with exactly that wire string; newLead for anything else, none included. */
[[nodiscard]] GemiLeadStatus parse(const std::optional<QString> &text);
/** The translated label. */
[[nodiscard]] QString label(GemiLeadStatus status);
} // namespace GemiLeadStatuses

/** One entry of a registry company's activity history. */
struct GemiActivity
{
    QString kad;
    std::optional<QString> descr;
    std::optional<QString> type;
    std::optional<DateTime> from;
    std::optional<DateTime> to;

    /** The main activity: the type starts with "κύρ". */
    [[nodiscard]] bool main() const;
    [[nodiscard]] static GemiActivity fromRow(const QJsonObject &row);
};

struct GemiBranch
{
    qint64 arGemi = 0;
    QString address;
    std::optional<bool> isActive;

    [[nodiscard]] static GemiBranch fromRow(const QJsonObject &row);
};

/** One published registry act. */
struct GemiDecision
{
    QString subject;
    std::optional<DateTime> date;
    bool financial = false; ///< a financial statement
    std::optional<QString> url;

    [[nodiscard]] static GemiDecision fromRow(const QJsonObject &row);
};

/** One share class of the capital. */
struct GemiStock
{
    std::optional<QString> type;
    std::optional<double> amount;
    std::optional<double> nominal;

    [[nodiscard]] static GemiStock fromRow(const QJsonObject &row);
};

/** The registry record linked to one business. */
struct BusinessGemi
{
    qint64 arGemi = 0;
    std::optional<QString> afm;
    std::optional<QString> legalType;
    std::optional<QString> status;
    std::optional<bool> isActive;
    std::optional<DateTime> incorporationDate;
    std::optional<DateTime> lastStatusChange;
    QStringList kad; ///< activity labels
    std::optional<QString> objective;
    std::optional<QString> gemiOffice;
    QList<GemiActivity> activities;
    QList<GemiBranch> branches;
    int branchCount = 0;
    QList<GemiDecision> decisions;
    std::optional<double> capital;
    std::optional<QString> capitalCurrency;
    std::optional<double> capitalExtra;
    std::optional<double> capitalGuarantee;
    QList<GemiStock> stocks;

    [[nodiscard]] QList<GemiDecision> financialStatements() const;
    [[nodiscard]] static BusinessGemi fromRow(const QJsonObject &row);
};

/** A registry company proposed as the registry identity of a business. */
struct GemiSuggestion
{
    qint64 arGemi = 0;
    QString name;
    std::optional<QString> afm;
    QStringList titles;
    std::optional<QString> legalType;
    std::optional<QString> address;
    std::optional<QString> city;
    std::optional<bool> isActive;
    QJsonObject reasons;

    /** The reasons in words, joined with " · "; empty without any. */
    [[nodiscard]] QString why() const;
    [[nodiscard]] static GemiSuggestion fromRow(const QJsonObject &row);
};

/** A newly founded company that a radar found. */
struct GemiLead
{
    qint64 arGemi = 0;
    QString name;
    std::optional<QString> afm;
    QStringList titles;
    std::optional<QString> legalType;
    std::optional<QString> street;
    std::optional<QString> streetNumber;
    std::optional<QString> zipCode;
    std::optional<QString> city;
    std::optional<QString> municipality;
    std::optional<QString> prefecture;
    std::optional<QString> email;
    std::optional<QString> website;
    QStringList kad;
    QStringList kadDescr;
    std::optional<DateTime> incorporationDate;
    std::optional<QString> radarId;
    QJsonObject reason;
    GemiLeadStatus status = GemiLeadStatus::newLead;
    bool favorite = false;
    std::optional<QString> note;

    /** Why the radar matched: «radar» · ΚΑΔ … · Νομός … · Μορφή …, the parts that apply. */
    [[nodiscard]] QString matchReason() const;
    /** Municipality and prefecture. */
    [[nodiscard]] QString place() const;
    [[nodiscard]] QStringList activities() const;
    /** Street and number, then postal code and city. */
    [[nodiscard]] QString address() const;
    [[nodiscard]] static GemiLead fromRow(const QJsonObject &row);
};

/** A saved radar, shared by the members of a team. */
struct GemiRadar
{
    QString id;
    QString name;
    QStringList kad;
    QStringList prefectures;
    QStringList legalTypes;
    bool active = true;

    [[nodiscard]] static GemiRadar fromRow(const QJsonObject &row);
};

/** The option lists of the radar form. */
struct GemiOptions
{
    QStringList prefectures;
    QStringList legalTypes;
    /** Activity code and description, in the order the backend gave them. */
    QList<QPair<QString, QString>> kad;

    [[nodiscard]] bool isEmpty() const { return prefectures.isEmpty() && legalTypes.isEmpty() && kad.isEmpty(); }
};

/** The source line under registry data. */
[[nodiscard]] QString gemiAttribution();
