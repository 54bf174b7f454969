#pragma once

#include "date_time.h"
#include "json_read.h"
#include "lead_status.h"
#include "map_records.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

/** A backend row held a text where a date was required, and the text is not a date. */
class JsonFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Column name and value, in an order that the wire form keeps (QJsonObject sorts its keys). */
using OrderedRow = QList<QPair<QString, QJsonValue>>;

namespace OrderedRows {
[[nodiscard]] QJsonObject toObject(const OrderedRow &row);
/** The value of key, or undefined when the row lacks it. */
[[nodiscard]] QJsonValue value(const OrderedRow &row, const QString &key);
} // namespace OrderedRows

/** A business of the shared catalogue together with the state the user's team keeps about it. */
struct Business
{
    // Catalogue
    QString id;
    QString name;
    QString categoryId;
    QString areaId;
    double lat = 0;
    double lng = 0;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> website;
    WebStatus websiteStatus = WebStatus::none;
    /** Profile links by network, in the order the backend gave them. */
    QList<QPair<QString, QString>> social;
    bool isChain = false;
    std::optional<QString> googlePlaceId;
    // Team status
    LeadStatus status = LeadStatus::open;
    std::optional<QString> notes;
    std::optional<DateTime> callbackDate;
    std::optional<QString> correctedPhone;
    std::optional<QString> lastCalledBy;
    std::optional<DateTime> lastCalledAt;
    std::optional<QString> contactName;
    std::optional<QString> contactPhone;
    std::optional<QString> contactRole;
    std::optional<DateTime> appointmentAt;
    std::optional<QString> appointmentNote;
    // Catalogue
    bool discovered = false;
    std::optional<DateTime> firstSeenAt;
    // Team status
    std::optional<QString> dealStage;
    std::optional<double> dealValue;
    // Catalogue: the team's tags, insertion order kept, no repeats.
    QStringList tagIds;

    /** The 13 team-status columns, in the order every writer sends them. */
    static const QStringList kStatusColumns;
    /** How long a discovered business counts as new. */
    static constexpr qint64 kNewForSeconds = 2592000;

    /**
     * Throws JsonTypeError when a required value is missing or a value has the wrong JSON type.
     * socialOrder: the keys of the row's "social" object as the backend wrote them (JsonOrder);
     * keys it lacks follow in sorted order.
     */
    [[nodiscard]] static Business fromRow(const QJsonObject &row, const QStringList &socialOrder = {});
    /**
     * A copy with the whole status part taken from row (a missing column clears its field), the
     * place id and tag ids only when the row carries them.
     */
    [[nodiscard]] Business withStatusRow(const QJsonObject &row) const;
    [[nodiscard]] Business withStatusRow(const OrderedRow &row) const;
    /** The 13 status columns in wire form; appointments in UTC, the other dates in their own zone. */
    [[nodiscard]] OrderedRow statusRow() const;

    /** The team's corrected number when it has one, else the catalogue phone as stored. */
    [[nodiscard]] std::optional<QString> dialPhone() const;
    [[nodiscard]] bool hasPhone() const;
    [[nodiscard]] bool isNew(const QDateTime &now) const;
    /** isNew at the process clock's now. */
    [[nodiscard]] bool isNew() const;

    friend bool operator==(const Business &, const Business &) = default;
};

/** One node of the area tree. */
struct Area
{
    QString id;
    QString name;
    QString region;
    double centerLat = 0;
    double centerLng = 0;
    std::optional<QString> parentId;

    [[nodiscard]] static Area fromRow(const QJsonObject &row);
};

struct BusinessCategory
{
    QString id;
    QString name;
    QString section;

    [[nodiscard]] static BusinessCategory fromRow(const QJsonObject &row);
};

struct TeamMember
{
    QString id; // the membership row
    QString teamId;
    QString userId;
    QString displayName;
    bool isOwner = false;

    [[nodiscard]] static TeamMember fromRow(const QJsonObject &row);
};

/** The signed-in user's team: the own membership and the whole roster by display name. */
struct TeamContext
{
    TeamMember me;
    QList<TeamMember> members;

    [[nodiscard]] std::optional<QString> nameOf(const QString &userId) const;
};

struct AgendaItem
{
    QString kind; // "callback", "overdue" or "appointment"
    DateTime due;
    QString businessId;
    QString name;
    QString category;
    QString area;
    double lat = 0;
    double lng = 0;
    std::optional<QString> phone;
    std::optional<QString> note;

    /** Also throws JsonFormatError when due is not a date. */
    [[nodiscard]] static AgendaItem fromRow(const QJsonObject &row);
};

struct AppNotification
{
    QString id;
    QString businessId;
    QString businessName;
    QString category;
    QString area;
    double lat = 0;
    double lng = 0;
    std::optional<QString> phone;
    DateTime createdAt;
    std::optional<DateTime> readAt;

    [[nodiscard]] bool isUnread() const { return !readAt.has_value(); }
    [[nodiscard]] static AppNotification fromRow(const QJsonObject &row);
};

struct AlertSubscription
{
    QString id;
    QStringList areaIds;
    QStringList categoryIds;
    bool active = true;

    [[nodiscard]] static AlertSubscription fromRow(const QJsonObject &row);
};

struct TeamTag
{
    static constexpr const char *kDefaultColor = "#5B8DEF";

    QString id;
    QString name;
    QString color = QString::fromLatin1(kDefaultColor);

    [[nodiscard]] static TeamTag fromRow(const QJsonObject &row);
};

struct CallScript
{
    std::optional<QString> categoryId; // none for the team's general script
    QString body;

    [[nodiscard]] static CallScript fromRow(const QJsonObject &row);
};

struct HistoryEntry
{
    DateTime at;
    QString kind; // "call", or a change of status
    std::optional<QString> who;
    std::optional<QString> outcome;
    std::optional<QString> note;
    std::optional<QString> oldStatus;
    std::optional<QString> newStatus;

    [[nodiscard]] bool isCall() const { return kind == QLatin1String("call"); }
    [[nodiscard]] static HistoryEntry fromRow(const QJsonObject &row);
};

namespace MapPins {
/** The pin of a loaded business; isNew as of now. */
[[nodiscard]] MapPin of(const Business &business, const QDateTime &now);
[[nodiscard]] MapPin of(const Business &business);
} // namespace MapPins

namespace RowRead {
/** true/false, or the default for null and missing; any other kind fails. */
[[nodiscard]] bool boolOrNull(const QJsonObject &row, const QString &key, bool defaultValue);
/** Elements as text (numbers as their decimal text), repeats dropped; null or missing is empty. */
[[nodiscard]] QStringList idList(const QJsonObject &row, const QString &key);
/** A required ISO-8601 text; a text that is no date fails with JsonFormatError. */
[[nodiscard]] DateTime strictDate(const QJsonObject &row, const QString &key);
/** Each row read by T::fromRow, in order; the first that breaks a rule ends the reading. */
template<typename T>
[[nodiscard]] QList<T> each(const QJsonArray &rows)
{
    QList<T> records;
    records.reserve(rows.size());
    for (const QJsonValue &row : rows)
        records.append(T::fromRow(row.toObject()));
    return records;
}
} // namespace RowRead
