#include "models.h"

#include "clock.h"

#include <QJsonDocument>

#include <algorithm>

namespace {

[[noreturn]] void wrongKind(const QString &key, const char *wanted)
{
    throw JsonTypeError(QStringLiteral("\"%1\": expected %2").arg(key, QLatin1String(wanted)).toStdString());
}

std::optional<QString> textOrNull(const QJsonObject &row, const char *key)
{
    return JsonRead::textOrNull(row, QLatin1String(key));
}

QString requiredText(const QJsonObject &row, const char *key)
{
    return JsonRead::requiredText(row, QLatin1String(key));
}

double requiredNumber(const QJsonObject &row, const char *key)
{
    return JsonRead::requiredNumber(row, QLatin1String(key));
}


QList<QPair<QString, QString>> socialLinks(const QJsonObject &row, const QStringList &order)
{
    const QJsonValue v = row.value(QLatin1String("social"));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isObject())
        wrongKind(QStringLiteral("social"), "object or null");
    const QJsonObject object = v.toObject();
    // QJsonObject sorts its keys: the backend's order comes from the answer's text when known.
    QStringList keys = order;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!keys.contains(it.key()))
            keys.append(it.key());
    }
    QList<QPair<QString, QString>> links;
    for (const QString &key : keys) {
        const QJsonValue link = object.value(key);
        if (link.isString() && !std::any_of(links.cbegin(), links.cend(), [&](const auto &l) { return l.first == key; }))
            links.append({key, link.toString()});
    }
    return links;
}

QJsonValue textValue(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue dateValue(const std::optional<DateTime> &date, bool inUtc)
{
    if (!date || !date->isValid())
        return QJsonValue::Null;
    return inUtc ? date->toUtc().toIsoString() : date->toIsoString();
}

std::optional<DateTime> dateOf(const QJsonObject &row, const char *key)
{
    std::optional<DateTime> value = JsonRead::date(row, QLatin1String(key));
    if (value && !value->isValid())
        return std::nullopt;
    return value;
}

/**
 * The business's tag ids: a list or null (null gives none); every element is kept, once, as text:
 * a text as it is, a number as its decimal text, anything else as it is written in JSON.
 */
QStringList tagIdsOf(const QJsonObject &row)
{
    const QJsonValue v = row.value(QLatin1String("tag_ids"));
    if (!v.isArray())
        return RowRead::idList(row, QStringLiteral("tag_ids"));
    QStringList ids;
    const QJsonArray elements = v.toArray();
    for (const QJsonValue &element : elements) {
        QString id;
        if (element.isString()) {
            id = element.toString();
        } else if (element.isDouble()) {
            id = JsonRead::numberText(element.toDouble());
        } else {
            const QByteArray wrapped = QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact);
            id = QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
        }
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace

namespace OrderedRows {

QJsonObject toObject(const OrderedRow &row)
{
    QJsonObject object;
    for (const auto &[key, value] : row)
        object.insert(key, value);
    return object;
}

QJsonValue value(const OrderedRow &row, const QString &key)
{
    for (const auto &[k, v] : row) {
        if (k == key)
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace OrderedRows

namespace RowRead {

bool boolOrNull(const QJsonObject &row, const QString &key, bool defaultValue)
{
    const QJsonValue v = row.value(key);
    if (v.isUndefined() || v.isNull())
        return defaultValue;
    if (!v.isBool())
        wrongKind(key, "bool or null");
    return v.toBool();
}

QStringList idList(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        wrongKind(key, "list or null");
    QStringList ids;
    for (const QString &id : JsonRead::textList(row, key)) {
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

DateTime strictDate(const QJsonObject &row, const QString &key)
{
    const QString text = JsonRead::requiredText(row, key);
    const std::optional<DateTime> date = DateTime::parseIso(text);
    if (!date || !date->isValid())
        throw JsonFormatError(QStringLiteral("\"%1\": not a date: %2").arg(key, text).toStdString());
    return *date;
}

} // namespace RowRead

const QStringList Business::kStatusColumns = {
    QStringLiteral("status"),         QStringLiteral("notes"),          QStringLiteral("callback_date"),
    QStringLiteral("corrected_phone"), QStringLiteral("last_called_by"), QStringLiteral("last_called_at"),
    QStringLiteral("contact_name"),   QStringLiteral("contact_phone"),  QStringLiteral("contact_role"),
    QStringLiteral("appointment_at"), QStringLiteral("appointment_note"), QStringLiteral("deal_stage"),
    QStringLiteral("deal_value"),
};

Business Business::fromRow(const QJsonObject &row, const QStringList &socialOrder)
{
    Business b;
    b.id = requiredText(row, "id");
    b.name = requiredText(row, "name");
    b.categoryId = requiredText(row, "category_id");
    b.areaId = requiredText(row, "area_id");
    b.lat = requiredNumber(row, "lat");
    b.lng = requiredNumber(row, "lng");
    b.address = textOrNull(row, "address");
    b.phone = textOrNull(row, "phone");
    b.email = textOrNull(row, "email");
    b.website = textOrNull(row, "website");
    const std::optional<QString> web = textOrNull(row, "website_status");
    b.websiteStatus = web ? WebStatuses::parse(*web) : WebStatus::none;
    b.social = socialLinks(row, socialOrder);
    b.isChain = RowRead::boolOrNull(row, QStringLiteral("is_chain"), false);
    b.googlePlaceId = textOrNull(row, "google_place_id");
    b.discovered = RowRead::boolOrNull(row, QStringLiteral("discovered"), false);
    b.firstSeenAt = dateOf(row, "first_seen_at");
    b.tagIds = tagIdsOf(row);
    b.status = LeadStatus::open;
    return b.withStatusRow(row);
}

Business Business::withStatusRow(const QJsonObject &row) const
{
    Business b = *this;
    if (row.contains(QLatin1String("google_place_id")))
        b.googlePlaceId = textOrNull(row, "google_place_id");
    if (row.contains(QLatin1String("tag_ids")))
        b.tagIds = tagIdsOf(row);
    b.dealStage = textOrNull(row, "deal_stage");
    b.dealValue = JsonRead::numberOrNull(row, QStringLiteral("deal_value"));
    const std::optional<QString> status = textOrNull(row, "status");
    b.status = status ? LeadStatuses::parse(*status) : LeadStatus::open;
    b.notes = textOrNull(row, "notes");
    b.callbackDate = dateOf(row, "callback_date");
    b.correctedPhone = textOrNull(row, "corrected_phone");
    b.lastCalledBy = textOrNull(row, "last_called_by");
    b.lastCalledAt = dateOf(row, "last_called_at");
    b.contactName = textOrNull(row, "contact_name");
    b.contactPhone = textOrNull(row, "contact_phone");
    b.contactRole = textOrNull(row, "contact_role");
    b.appointmentAt = dateOf(row, "appointment_at");
    b.appointmentNote = textOrNull(row, "appointment_note");
    return b;
}

Business Business::withStatusRow(const OrderedRow &row) const
{
    return withStatusRow(OrderedRows::toObject(row));
}

OrderedRow Business::statusRow() const
{
    return {
        {QStringLiteral("status"), LeadStatuses::key(status)},
        {QStringLiteral("notes"), textValue(notes)},
        {QStringLiteral("callback_date"), dateValue(callbackDate, false)},
        {QStringLiteral("corrected_phone"), textValue(correctedPhone)},
        {QStringLiteral("last_called_by"), textValue(lastCalledBy)},
        {QStringLiteral("last_called_at"), dateValue(lastCalledAt, false)},
        {QStringLiteral("contact_name"), textValue(contactName)},
        {QStringLiteral("contact_phone"), textValue(contactPhone)},
        {QStringLiteral("contact_role"), textValue(contactRole)},
        {QStringLiteral("appointment_at"), dateValue(appointmentAt, true)},
        {QStringLiteral("appointment_note"), textValue(appointmentNote)},
        {QStringLiteral("deal_stage"), textValue(dealStage)},
        {QStringLiteral("deal_value"), dealValue ? QJsonValue(*dealValue) : QJsonValue(QJsonValue::Null)},
    };
}

std::optional<QString> Business::dialPhone() const
{
    if (correctedPhone) {
        const QString trimmed = correctedPhone->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return phone;
}

bool Business::hasPhone() const
{
    const std::optional<QString> number = dialPhone();
    return number && !number->isEmpty();
}

bool Business::isNew(const QDateTime &now) const
{
    if (!discovered || !firstSeenAt || !firstSeenAt->isValid())
        return false;
    const qint64 cutoff = now.toMSecsSinceEpoch() * 1000 - kNewForSeconds * 1000000;
    return firstSeenAt->microsSinceEpoch() > cutoff;
}

bool Business::isNew() const
{
    return isNew(Clock::instance().now());
}

Area Area::fromRow(const QJsonObject &row)
{
    Area a;
    a.id = requiredText(row, "id");
    a.name = requiredText(row, "name");
    a.region = requiredText(row, "region");
    a.centerLat = requiredNumber(row, "center_lat");
    a.centerLng = requiredNumber(row, "center_lng");
    a.parentId = textOrNull(row, "parent_id");
    return a;
}

BusinessCategory BusinessCategory::fromRow(const QJsonObject &row)
{
    return {requiredText(row, "id"), requiredText(row, "name"), requiredText(row, "section")};
}

TeamMember TeamMember::fromRow(const QJsonObject &row)
{
    TeamMember m;
    m.id = requiredText(row, "id");
    m.teamId = requiredText(row, "team_id");
    m.userId = requiredText(row, "user_id");
    m.displayName = requiredText(row, "display_name");
    const QJsonValue role = row.value(QLatin1String("role"));
    m.isOwner = role.isString() && role.toString() == QLatin1String("owner");
    return m;
}

std::optional<QString> TeamContext::nameOf(const QString &userId) const
{
    for (const TeamMember &member : members) {
        if (member.userId == userId)
            return member.displayName;
    }
    return std::nullopt;
}

AgendaItem AgendaItem::fromRow(const QJsonObject &row)
{
    AgendaItem item;
    item.kind = requiredText(row, "kind");
    item.due = RowRead::strictDate(row, QStringLiteral("due"));
    item.businessId = requiredText(row, "business_id");
    item.name = requiredText(row, "name");
    item.category = requiredText(row, "category");
    item.area = requiredText(row, "area");
    item.lat = requiredNumber(row, "lat");
    item.lng = requiredNumber(row, "lng");
    item.phone = textOrNull(row, "phone");
    item.note = textOrNull(row, "note");
    (void)textOrNull(row, "address"); // checked, not kept
    return item;
}

AppNotification AppNotification::fromRow(const QJsonObject &row)
{
    AppNotification n;
    n.id = requiredText(row, "id");
    n.businessId = requiredText(row, "business_id");
    n.businessName = requiredText(row, "business_name");
    n.category = requiredText(row, "category");
    n.area = requiredText(row, "area");
    n.lat = requiredNumber(row, "lat");
    n.lng = requiredNumber(row, "lng");
    n.phone = textOrNull(row, "phone");
    n.createdAt = RowRead::strictDate(row, QStringLiteral("created_at"));
    const QJsonValue readAt = row.value(QLatin1String("read_at"));
    if (!readAt.isUndefined() && !readAt.isNull())
        n.readAt = RowRead::strictDate(row, QStringLiteral("read_at"));
    return n;
}

AlertSubscription AlertSubscription::fromRow(const QJsonObject &row)
{
    AlertSubscription s;
    s.id = requiredText(row, "id");
    s.areaIds = RowRead::idList(row, QStringLiteral("area_ids"));
    s.categoryIds = RowRead::idList(row, QStringLiteral("category_ids"));
    s.active = RowRead::boolOrNull(row, QStringLiteral("active"), true);
    return s;
}

TeamTag TeamTag::fromRow(const QJsonObject &row)
{
    TeamTag t;
    t.id = requiredText(row, "id");
    t.name = requiredText(row, "name");
    t.color = textOrNull(row, "color").value_or(QString::fromLatin1(kDefaultColor));
    return t;
}

CallScript CallScript::fromRow(const QJsonObject &row)
{
    (void)requiredText(row, "id"); // must be there, not kept
    CallScript s;
    s.categoryId = textOrNull(row, "category_id");
    s.body = requiredText(row, "body");
    return s;
}

HistoryEntry HistoryEntry::fromRow(const QJsonObject &row)
{
    HistoryEntry e;
    e.at = RowRead::strictDate(row, QStringLiteral("at"));
    e.kind = requiredText(row, "kind");
    e.who = textOrNull(row, "who");
    e.outcome = textOrNull(row, "outcome");
    e.note = textOrNull(row, "note");
    e.oldStatus = textOrNull(row, "old_status");
    e.newStatus = textOrNull(row, "new_status");
    return e;
}

namespace MapPins {

MapPin of(const Business &business, const QDateTime &now)
{
    MapPin pin;
    pin.id = business.id;
    pin.lat = business.lat;
    pin.lng = business.lng;
    pin.status = business.status;
    pin.categoryId = business.categoryId;
    pin.name = business.name;
    pin.isNew = business.isNew(now);
    return pin;
}

MapPin of(const Business &business)
{
    return of(business, Clock::instance().now());
}

} // namespace MapPins
