#include "public_money_repository.h"

#include "backend/backend_client.h"
#include "clock.h"
#include "i18n.h"
#include "json_read.h"
#include "record_read.h"

#include <QPointer>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A count is a number within int's range, cut toward zero; anything else is no count (the cast
// of a number past the range would be undefined).
std::optional<int> countIn(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double cut = std::trunc(value.toDouble());
    if (!(cut >= double(std::numeric_limits<int>::min()) && cut <= double(std::numeric_limits<int>::max())))
        return std::nullopt;
    return int(cut);
}

int countOf(const QJsonObject &row, const QJsonObject &totals, const char *key, const char *fallback)
{
    if (const std::optional<int> inTotals = countIn(totals.value(QLatin1String(key))))
        return *inTotals;
    return countIn(row.value(QLatin1String(fallback))).value_or(0);
}

QList<PublicMoneyItem> fromSource(const QList<PublicMoneyItem> &items, QLatin1String source)
{
    QList<PublicMoneyItem> out;
    for (const PublicMoneyItem &item : items) {
        if (item.source == source)
            out.append(item);
    }
    return out;
}

} // namespace

PublicMoneyItem PublicMoneyItem::fromRow(const QJsonObject &row)
{
    PublicMoneyItem i;
    i.source = JsonRead::requiredText(row, QStringLiteral("source"));
    i.ref = JsonRead::requiredText(row, QStringLiteral("ref"));
    i.itemDate = RecordRead::date(row, QStringLiteral("item_date"));
    i.kind = JsonRead::textOrNull(row, QStringLiteral("kind"));
    i.title = JsonRead::textOrNull(row, QStringLiteral("title"));
    i.organization = JsonRead::textOrNull(row, QStringLiteral("organization"));
    i.amount = JsonRead::numberOrNull(row, QStringLiteral("amount"));
    i.url = JsonRead::textOrNull(row, QStringLiteral("url"));
    return i;
}

QList<PublicMoneyItem> PublicMoney::contracts() const { return fromSource(items, QLatin1String("khmdhs")); }
QList<PublicMoneyItem> PublicMoney::decisions() const { return fromSource(items, QLatin1String("diavgeia")); }
QList<PublicMoneyItem> PublicMoney::espa() const { return fromSource(items, QLatin1String("espa")); }

PublicMoney PublicMoney::fromRow(const QJsonObject &row)
{
    PublicMoney m;
    m.afm = JsonRead::requiredText(row, QStringLiteral("afm"));
    m.pending = RecordRead::isTrue(row, QStringLiteral("pending"));
    const QJsonObject totals = JsonRead::object(row, QStringLiteral("totals")).value_or(QJsonObject());
    m.contractCount = countOf(row, totals, "khmdhs", "contracts");
    m.decisionCount = countOf(row, totals, "diavgeia", "diavgeia");
    m.espaCount = countOf(row, totals, "espa", "espa");
    for (const QJsonObject &item : RecordRead::objects(row, QStringLiteral("items")))
        m.items.append(PublicMoneyItem::fromRow(item));
    return m;
}

QUrl euStateAidSearch()
{
    static const QUrl url(QStringLiteral("https://webgate.ec.europa.eu/competition/transparency/public?lang=el"));
    return url;
}

QUrl sorefsisSearch()
{
    static const QUrl url(QStringLiteral("https://www.sorefsis.gr/ui/opendata/opendata.zul"));
    return url;
}

QString publicMoneyAttribution()
{
    return I18n::tr(QStringLiteral("Πηγές: ΚΗΜΔΗΣ (CC BY 4.0), Διαύγεια, www.espa.gr (ΕΣΠΑ) — ανοιχτά δεδομένα του Δημοσίου"));
}

PublicMoneyRepository::PublicMoneyRepository(BackendClient *client) : m_client(client) {}

QCoro::Task<std::optional<PublicMoney>> PublicMoneyRepository::forBusiness(QString businessId) const
{
    return RecordRead::mapped(m_client->rpc(QStringLiteral("business_public_money"),
                                            QJsonObject{{QStringLiteral("p_business"), businessId}}),
                              [](const QJsonValue &reply) -> std::optional<PublicMoney> {
                                  if (!reply.isObject())
                                      return std::nullopt;
                                  return PublicMoney::fromRow(reply.toObject());
                              });
}

QCoro::Task<void> PublicMoneyRepository::watch(QString businessId, Scheduler &scheduler,
                                               std::function<void(const std::optional<PublicMoney> &)> onAnswer,
                                               QObject *context) const
{
    const QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    for (int attempt = 0; attempt <= kMaxPolls; ++attempt) {
        if (attempt > 0)
            co_await delay(scheduler, kPollInterval, context);
        std::optional<PublicMoney> money;
        try {
            money = co_await forBusiness(businessId);
        } catch (...) {
            co_return;
        }
        if (bound && !guard)
            co_return;
        onAnswer(money);
        if (!money || !money->pending)
            co_return;
    }
}
