#include "map_records.h"

#include "json_read.h"
#include "record_read.h"

namespace {

// Counts arrive as JSON numbers, possibly real; they are cut toward zero.
qint64 countOf(const QJsonObject &row, const QString &key)
{
    return RecordRead::requiredWhole(row, key);
}

} // namespace

MapPin MapPin::fromRow(const QJsonObject &row)
{
    MapPin pin;
    pin.id = JsonRead::requiredText(row, QStringLiteral("id"));
    pin.lat = JsonRead::requiredNumber(row, QStringLiteral("lat"));
    pin.lng = JsonRead::requiredNumber(row, QStringLiteral("lng"));
    pin.status = LeadStatuses::parse(JsonRead::textOrNull(row, QStringLiteral("status")).value_or(QString()));
    pin.categoryId = JsonRead::requiredText(row, QStringLiteral("category_id"));
    pin.name = JsonRead::requiredText(row, QStringLiteral("name"));
    const QJsonValue isNew = row.value(QStringLiteral("is_new"));
    pin.isNew = isNew.isBool() && isNew.toBool();
    return pin;
}

MapCluster MapCluster::fromRow(const QJsonObject &row)
{
    MapCluster c;
    c.lat = JsonRead::requiredNumber(row, QStringLiteral("lat"));
    c.lng = JsonRead::requiredNumber(row, QStringLiteral("lng"));
    c.total = countOf(row, QStringLiteral("total"));
    c.client = countOf(row, QStringLiteral("client"));
    c.rejected = countOf(row, QStringLiteral("rejected"));
    c.newCount = countOf(row, QStringLiteral("new_count"));
    c.businessId = JsonRead::textOrNull(row, QStringLiteral("business_id"));
    return c;
}
