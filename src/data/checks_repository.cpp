#include "checks_repository.h"

#include "backend/backend_client.h"
#include "i18n.h"
#include "json_read.h"
#include "maker_api.h"
#include "record_read.h"

ViesCheck ViesCheck::fromJson(const QJsonObject &json)
{
    ViesCheck v;
    v.available = true;
    v.valid = RecordRead::isTrue(json, QStringLiteral("valid"));
    v.name = JsonRead::textOrNull(json, QStringLiteral("name"));
    v.address = JsonRead::textOrNull(json, QStringLiteral("address"));
    v.checkedAt = RecordRead::date(json, QStringLiteral("checked_at"));
    return v;
}

DebtorCheck DebtorCheck::fromJson(const QJsonObject &json)
{
    DebtorCheck d;
    const std::optional<QString> state = JsonRead::lenientText(json, QStringLiteral("state"));
    d.state = state == QStringLiteral("no_afm") ? DebtorState::noAfm
              : state == QStringLiteral("limit") ? DebtorState::limit
                                                  : DebtorState::ok;
    if (const std::optional<QJsonObject> debtor = JsonRead::object(json, QStringLiteral("debtor"))) {
        d.total = RecordRead::decimal(*debtor, QStringLiteral("total"));
        d.stateAmount = RecordRead::decimal(*debtor, QStringLiteral("state"));
        d.efka = RecordRead::decimal(*debtor, QStringLiteral("efka"));
    }
    if (const std::optional<QJsonObject> meta = JsonRead::object(json, QStringLiteral("meta"))) {
        const QJsonValue asOf = meta->value(QLatin1String("as_of"));
        d.asOf = asOf.isUndefined() || asOf.isNull() ? QString() : RecordRead::textForm(asOf);
    }
    return d;
}

SanctionsMatch SanctionsMatch::fromJson(const QJsonObject &json)
{
    SanctionsMatch m;
    m.name = RecordRead::textFormOr(json, QStringLiteral("name"), QString());
    const QJsonValue match = json.value(QLatin1String("match"));
    m.exact = match.isString() && match.toString() == QLatin1String("exact");
    m.list = JsonRead::textOrNull(json, QStringLiteral("list"));
    m.program = JsonRead::textOrNull(json, QStringLiteral("program"));
    (void)JsonRead::textOrNull(json, QStringLiteral("type")); // must be text when present; not kept
    return m;
}

QList<SanctionsMatch> SanctionsCheck::exact() const
{
    QList<SanctionsMatch> out;
    for (const SanctionsMatch &m : matches) {
        if (m.exact)
            out.append(m);
    }
    return out;
}

QList<SanctionsMatch> SanctionsCheck::similar() const
{
    QList<SanctionsMatch> out;
    for (const SanctionsMatch &m : matches) {
        if (!m.exact)
            out.append(m);
    }
    return out;
}

SanctionsCheck SanctionsCheck::fromJson(const QJsonObject &json)
{
    SanctionsCheck s;
    for (const QJsonObject &m : RecordRead::objects(json, QStringLiteral("matches")))
        s.matches.append(SanctionsMatch::fromJson(m));
    return s;
}

QString checksAttribution()
{
    // clang-format off
    return I18n::tr(QStringLiteral("Πηγές: λίστες κυρώσεων ΕΕ, ΟΗΕ και OFAC (ΗΠΑ)· λίστα μεγαλοοφειλετών ΑΑΔΕ (άρθρο 9 ν.3943/2011)· VIES (Ευρωπαϊκή Επιτροπή)"));
    // clang-format on
}

namespace {

QString quotaSentence() { return I18n::tr(QStringLiteral("Όριο ελέγχων για σήμερα.")); }
QString viesUnavailable() { return I18n::tr(QStringLiteral("Ο έλεγχος VIES δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο.")); }
QString checkUnavailable() { return I18n::tr(QStringLiteral("Ο έλεγχος δεν είναι διαθέσιμος τώρα· δοκίμασε σε λίγο.")); }

// The check's parameter, then "lang" = "en" only while the interface is in English.
QueryItems checkQuery(const QString &key, const QString &value)
{
    QueryItems query{{key, value}};
    if (I18n::isEnglish())
        query.append({QStringLiteral("lang"), QStringLiteral("en")});
    return query;
}

QJsonObject businessParams(const QString &businessId) { return {{QStringLiteral("p_business"), businessId}}; }

// The VAT number of the linked registry record; none without a record or with an empty number.
std::optional<QString> afmOf(const QJsonValue &record)
{
    if (!record.isObject())
        return std::nullopt;
    std::optional<QString> afm = JsonRead::textOrNull(record.toObject(), QStringLiteral("afm"));
    if (afm && afm->isEmpty())
        return std::nullopt;
    return afm;
}

} // namespace

ChecksRepository::ChecksRepository(BackendClient *client, HttpClient *http, std::optional<QUrl> apiBase,
                                   Timeouts timeouts)
    : m_client(client), m_http(http), m_apiBase(apiBase.value_or(client->config().baseUrl)), m_timeouts(timeouts)
{
}

QCoro::Task<QJsonObject> ChecksRepository::check(QString path, QString key, QString value,
                                                 std::chrono::milliseconds timeout, QString unavailable) const
{
    const QueryItems query = checkQuery(key, value);
    const HttpResponse response =
        co_await MakerApi::get(*m_client, *m_http, MakerApi::join(m_apiBase, path), query, timeout);
    if (response.status == 429)
        throw ChecksException(quotaSentence());
    if (response.status != 200)
        throw ChecksException(unavailable);
    co_return MakerApi::objectBody(response);
}

QCoro::Task<ViesCheck> ChecksRepository::vies(QString businessId) const
{
    const QJsonValue record = co_await m_client->rpc(RecordRead::str("business_gemi"), businessParams(businessId));
    const std::optional<QString> afm = afmOf(record);
    if (!afm)
        co_return ViesCheck::withoutAfm();
    const QJsonObject reply = co_await check(RecordRead::str("/licensing/v1/checks/vies"), RecordRead::str("vat"), *afm,
                                             m_timeouts.vies, viesUnavailable());
    co_return ViesCheck::fromJson(reply);
}

QCoro::Task<std::optional<DebtorCheck>> ChecksRepository::debtor(QString businessId) const
{
    return RecordRead::mapped(m_client->rpc(QStringLiteral("business_debtor"), businessParams(businessId)),
                              [](const QJsonValue &reply) -> std::optional<DebtorCheck> {
                                  if (!reply.isObject())
                                      return std::nullopt;
                                  return DebtorCheck::fromJson(reply.toObject());
                              });
}

QCoro::Task<SanctionsCheck> ChecksRepository::sanctions(QString name) const
{
    const QJsonObject reply = co_await check(RecordRead::str("/licensing/v1/checks/sanctions"), RecordRead::str("name"),
                                             name, m_timeouts.sanctions, checkUnavailable());
    co_return SanctionsCheck::fromJson(reply);
}
