#include "gemi_repository.h"

#include "backend/backend_client.h"
#include "json_order.h"
#include "json_read.h"
#include "record_read.h"

#include <QJsonArray>

namespace {

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue statusOrNull(const std::optional<GemiLeadStatus> &status)
{
    return status ? QJsonValue(GemiLeadStatuses::wire(*status)) : QJsonValue(QJsonValue::Null);
}

QJsonArray array(const QJsonValue &reply, const char *procedure)
{
    if (!reply.isArray())
        throw JsonTypeError(QStringLiteral("%1: expected a list").arg(QLatin1String(procedure)).toStdString());
    return reply.toArray();
}

QJsonObject objectElement(const QJsonValue &element, const char *procedure)
{
    if (!element.isObject())
        throw JsonTypeError(QStringLiteral("%1: expected objects").arg(QLatin1String(procedure)).toStdString());
    return element.toObject();
}

QJsonObject business(const QString &id) { return {{QStringLiteral("p_business"), id}}; }

std::optional<BusinessGemi> recordOf(const QJsonValue &reply)
{
    if (!reply.isObject())
        return std::nullopt;
    return BusinessGemi::fromRow(reply.toObject());
}

QList<GemiSuggestion> suggestionsOf(const QJsonValue &reply)
{
    QList<GemiSuggestion> out;
    for (const QJsonObject &row : RecordRead::objects(reply, QStringLiteral("business_gemi_suggestions")))
        out.append(GemiSuggestion::fromRow(row));
    return out;
}

QList<GemiLead> leadsOf(const QJsonValue &reply)
{
    QList<GemiLead> out;
    const QJsonArray elements = array(reply, "gemi_leads_list");
    for (const QJsonValue &element : elements)
        out.append(GemiLead::fromRow(objectElement(element, "gemi_leads_list")));
    return out;
}

QList<GemiRadar> radarsOf(const QJsonValue &rows)
{
    QList<GemiRadar> out;
    const QJsonArray elements = array(rows, "gemi_radars");
    for (const QJsonValue &row : elements)
        out.append(GemiRadar::fromRow(objectElement(row, "gemi_radars")));
    return out;
}

int matchedOf(const QJsonValue &reply)
{
    if (!reply.isObject())
        throw JsonTypeError("gemi_radar_save: expected an object");
    return int(RecordRead::wholeOrNull(reply.toObject(), QStringLiteral("matched")).value_or(0));
}

GemiOptions optionsOf(const QJsonValue &reply, const QStringList &order)
{
    GemiOptions options;
    if (reply.isNull() || reply.isUndefined())
        return options;
    if (!reply.isObject())
        throw JsonTypeError("gemi_options: expected an object or null");
    const QJsonObject row = reply.toObject();
    options.prefectures = RecordRead::texts(row, QStringLiteral("prefectures"));
    options.legalTypes = RecordRead::texts(row, QStringLiteral("legal_types"));
    // The decoded object has lost the answer's key order: order is that order, read from the
    // text. Should it miss a code, that code follows the others.
    QJsonObject descriptions = RecordRead::objectOrEmpty(row, QStringLiteral("kad"));
    for (const QString &code : order) {
        if (descriptions.contains(code)) {
            options.kad.append({code, RecordRead::textForm(descriptions.value(code))});
            descriptions.remove(code);
        }
    }
    for (auto it = descriptions.begin(); it != descriptions.end(); ++it)
        options.kad.append({it.key(), RecordRead::textForm(it.value())});
    return options;
}

QList<QPair<QString, QString>> activitiesOf(const QJsonValue &reply)
{
    QList<QPair<QString, QString>> out;
    const QJsonArray elements = array(reply, "gemi_activity_search");
    for (const QJsonValue &element : elements) {
        const QJsonObject row = element.toObject();
        out.append({RecordRead::textForm(row.value(QLatin1String("id"))),
                    RecordRead::textForm(row.value(QLatin1String("descr")))});
    }
    return out;
}

QCoro::Task<GemiOptions> optionsFrom(BackendClient *client, QCoro::Task<QByteArray> answer)
{
    const QByteArray text = co_await std::move(answer);
    const QJsonValue reply = co_await client->decodeJson(text, 200);
    co_return optionsOf(reply, JsonOrder::objectKeys(text, QStringLiteral("kad")));
}

QueryBuilder radarQuery(BackendClient &client)
{
    QueryBuilder query = client.from(QStringLiteral("gemi_radars"));
    query.select().order(QStringLiteral("created_at"));
    return query;
}

} // namespace

GemiRepository::GemiRepository(BackendClient *client) : m_client(client) {}

QCoro::Task<std::optional<BusinessGemi>> GemiRepository::forBusiness(QString businessId) const
{
    return RecordRead::mapped(m_client->rpc(QStringLiteral("business_gemi"), business(businessId)), recordOf);
}

QCoro::Task<QList<GemiSuggestion>> GemiRepository::suggestions(QString businessId) const
{
    return RecordRead::mapped(m_client->rpc(QStringLiteral("business_gemi_suggestions"), business(businessId)),
                              suggestionsOf);
}

QCoro::Task<void> GemiRepository::decide(QString businessId, qint64 arGemi, bool confirm) const
{
    return RecordRead::ignored(m_client->rpc(QStringLiteral("gemi_link_decide"),
                                             QJsonObject{{QStringLiteral("p_business"), businessId},
                                                         {QStringLiteral("p_ar_gemi"), arGemi},
                                                         {QStringLiteral("p_confirm"), confirm}}));
}

QCoro::Task<QList<GemiLead>> GemiRepository::leads(LeadQuery query) const
{
    return RecordRead::mapped(m_client->rpc(QStringLiteral("gemi_leads_list"),
                                            QJsonObject{{QStringLiteral("p_radar"), textOrNull(query.radarId)},
                                                        {QStringLiteral("p_status"), statusOrNull(query.status)},
                                                        {QStringLiteral("p_favorites"), query.favorites},
                                                        {QStringLiteral("p_query"), query.query},
                                                        {QStringLiteral("p_limit"), kLeadLimit}}),
                              leadsOf);
}

QCoro::Task<QList<GemiRadar>> GemiRepository::radars() const
{
    // The builder stays in the frame: its rows() reads it again after the request.
    const QueryBuilder query = radarQuery(*m_client);
    const QJsonArray rows = co_await query.rows();
    co_return radarsOf(rows);
}

QCoro::Task<int> GemiRepository::saveRadar(RadarFields radar) const
{
    return RecordRead::mapped(
        m_client->rpc(QStringLiteral("gemi_radar_save"),
                      QJsonObject{{QStringLiteral("p_id"), textOrNull(radar.id)},
                                  {QStringLiteral("p_name"), radar.name},
                                  {QStringLiteral("p_kad"), QJsonArray::fromStringList(radar.kad)},
                                  {QStringLiteral("p_prefectures"), QJsonArray::fromStringList(radar.prefectures)},
                                  {QStringLiteral("p_legal_types"), QJsonArray::fromStringList(radar.legalTypes)},
                                  {QStringLiteral("p_active"), radar.active}}),
        matchedOf);
}

QCoro::Task<void> GemiRepository::deleteRadar(QString radarId) const
{
    return RecordRead::ignored(
        m_client->rpc(QStringLiteral("gemi_radar_delete"), QJsonObject{{QStringLiteral("p_id"), radarId}}));
}

QCoro::Task<void> GemiRepository::updateLead(qint64 arGemi, bool favorite, std::optional<GemiLeadStatus> status,
                                             std::optional<QString> note) const
{
    return RecordRead::ignored(m_client->rpc(QStringLiteral("gemi_lead_update"),
                                             QJsonObject{{QStringLiteral("p_ar_gemi"), arGemi},
                                                         {QStringLiteral("p_status"), statusOrNull(status)},
                                                         {QStringLiteral("p_favorite"), favorite},
                                                         {QStringLiteral("p_note"), textOrNull(note)}}));
}

QCoro::Task<GemiOptions> GemiRepository::options(QStringList kad) const
{
    return optionsFrom(m_client, m_client->rpcText(QStringLiteral("gemi_options"),
                                                   QJsonObject{{QStringLiteral("p_kad"), QJsonArray::fromStringList(kad)}}));
}

QCoro::Task<QList<QPair<QString, QString>>> GemiRepository::searchActivities(QString query) const
{
    return RecordRead::mapped(
        m_client->rpc(QStringLiteral("gemi_activity_search"), QJsonObject{{QStringLiteral("p_query"), query}}),
        activitiesOf);
}

QCoro::Task<bool> GemiRepository::digestEnabled() const
{
    return RecordRead::mapped(m_client->rpc(QStringLiteral("gemi_digest_get")),
                              [](const QJsonValue &reply) { return !(reply.isBool() && !reply.toBool()); });
}

QCoro::Task<void> GemiRepository::setDigest(bool enabled) const
{
    return RecordRead::ignored(
        m_client->rpc(QStringLiteral("gemi_digest_set"), QJsonObject{{QStringLiteral("p_enabled"), enabled}}));
}
