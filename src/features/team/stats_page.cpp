#include "stats_page.h"

#include "backend/backend_client.h"
#include "i18n.h"
#include "json_read.h"
#include "lead_workflow.h"
#include "record_read.h"
#include "team_page_support.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

DayStat DayStat::fromRow(const QJsonObject &row)
{
    DayStat stat;
    const QString day = JsonRead::requiredText(row, QStringLiteral("day"));
    stat.day = QDate::fromString(day.left(10), Qt::ISODate);
    if (!stat.day.isValid())
        throw std::runtime_error("team_daily_stats: unreadable day " + day.toStdString());
    (void)JsonRead::requiredText(row, QStringLiteral("user_id"));
    stat.displayName = JsonRead::requiredText(row, QStringLiteral("display_name"));
    // The work of members who left the team is one line of its own, named in the interface's language.
    if (row.value(QStringLiteral("former")).toBool())
        stat.displayName = I18n::tr(QStringLiteral("Πρώην μέλος"));
    stat.calls = RecordRead::requiredWhole(row, QStringLiteral("calls"));
    stat.clients = RecordRead::requiredWhole(row, QStringLiteral("clients"));
    stat.rejected = RecordRead::requiredWhole(row, QStringLiteral("rejected"));
    return stat;
}

void Totals::add(const DayStat &stat)
{
    calls += stat.calls;
    clients += stat.clients;
    rejected += stat.rejected;
}

QString Totals::rate() const
{
    if (calls == 0)
        return QStringLiteral("—");
    return QString::number(double(clients) * 100.0 / double(calls), 'f', 1) + QLatin1Char('%');
}

StatsSummary summarize(const QList<DayStat> &rows)
{
    StatsSummary summary;
    QHash<QDate, qsizetype> dayAt;
    QHash<QString, qsizetype> sellerAt;
    for (const DayStat &row : rows) {
        summary.total.add(row);
        if (!dayAt.contains(row.day)) {
            dayAt.insert(row.day, summary.days.size());
            summary.days.append({row.day, Totals{}});
        }
        summary.days[dayAt.value(row.day)].second.add(row);
        if (!sellerAt.contains(row.displayName)) {
            sellerAt.insert(row.displayName, summary.sellers.size());
            summary.sellers.append({row.displayName, Totals{}});
        }
        summary.sellers[sellerAt.value(row.displayName)].second.add(row);
    }
    std::sort(summary.days.begin(), summary.days.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::stable_sort(summary.sellers.begin(), summary.sellers.end(),
                     [](const auto &a, const auto &b) { return a.second.calls > b.second.calls; });
    return summary;
}

StatsPageModel::StatsPageModel(QObject *parent) : QObject(parent) {}

void StatsPageModel::setPeriod(int days)
{
    if (days == m_period)
        return;
    m_period = days;
    emit changed();
    load();
}

QString StatsPageModel::dayLabel(QDate day, int dayCount)
{
    if (dayCount > 14)
        return QString::number(day.day());
    static const char16_t *const weekdays[] = {u"Δε", u"Τρ", u"Τε", u"Πε", u"Πα", u"Σα", u"Κυ"};
    return I18n::tr(QString::fromUtf16(weekdays[day.dayOfWeek() - 1])) + QLatin1Char('\n')
           + QString::number(day.day()) + QLatin1Char('/') + QString::number(day.month());
}

QVariantMap StatsPageModel::totals() const
{
    const Totals &t = m_summary.total;
    return {{QStringLiteral("calls"), t.calls}, {QStringLiteral("clients"), t.clients},
            {QStringLiteral("rejected"), t.rejected}, {QStringLiteral("rate"), t.rate()}};
}

QVariantList StatsPageModel::days() const
{
    qint64 most = 1;
    for (const auto &[day, totals] : m_summary.days)
        most = std::max(most, totals.calls);
    QVariantList list;
    const int dayCount = int(m_summary.days.size());
    for (const auto &[day, t] : m_summary.days) {
        const double bar = double(t.calls) * kBarArea / double(most);
        const double share = t.calls > 0 && t.clients > 0 ? std::clamp(double(t.clients) / double(t.calls), 0.0, 1.0) : 0.0;
        list.append(QVariantMap{
            {QStringLiteral("calls"), t.calls},
            {QStringLiteral("clients"), t.clients},
            {QStringLiteral("rejected"), t.rejected},
            {QStringLiteral("barHeight"), bar},
            {QStringLiteral("clientsHeight"), bar * share},
            {QStringLiteral("label"), dayLabel(day, dayCount)},
            {QStringLiteral("tip"), I18n::trf(QStringLiteral("{0}/{1}: {2} κλήσεις, {3} πελάτες, {4} απορρίψεις"),
                                              QVariantList{day.day(), day.month(), t.calls, t.clients, t.rejected})},
        });
    }
    return list;
}

QVariantList StatsPageModel::sellers() const
{
    QVariantList list;
    for (const auto &[name, t] : m_summary.sellers) {
        list.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("calls"), t.calls},
                                {QStringLiteral("clients"), t.clients}, {QStringLiteral("rejected"), t.rejected},
                                {QStringLiteral("rate"), t.rate()}});
    }
    return list;
}

QVariantList StatsPageModel::pipeline() const
{
    QVariantList list;
    for (const DealStage stage : DealStages::all()) {
        const QString key = DealStages::key(stage);
        const auto row = std::find_if(m_pipeline.cbegin(), m_pipeline.cend(), [&](const QJsonObject &r) {
            return r.value(QStringLiteral("deal_stage")).toString() == key;
        });
        if (row == m_pipeline.cend())
            continue;
        const double total = JsonRead::lenientNumber(*row, QStringLiteral("total")).value_or(0);
        list.append(QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("label"), DealStages::label(stage)},
            {QStringLiteral("value"), QString::number(TeamPages::count(row->value(QStringLiteral("deals"))))
                                          + QStringLiteral(" · ") + QString::number(total, 'f', 0) + QStringLiteral(" €")},
        });
    }
    return list;
}

void StatsPageModel::load() { loadNow(); }

QCoro::Task<void> StatsPageModel::loadNow()
{
    QPointer<StatsPageModel> self(this);
    const quint64 generation = ++m_generation;
    m_rows.reset();
    emit changed();
    std::exception_ptr failure;
    QList<DayStat> rows;
    QList<QJsonObject> pipeline;
    try {
        BackendClient *client = TeamPages::client();
        if (!client)
            throw std::runtime_error("no backend client");
        QJsonObject params;
        params.insert(QStringLiteral("p_days"), m_period);
        const QJsonValue daily = co_await client->rpc(QStringLiteral("team_daily_stats"), params);
        if (!daily.isArray())
            throw std::runtime_error("team_daily_stats: expected a list of rows");
        const QJsonArray days = daily.toArray();
        for (const QJsonValue &value : days) {
            if (!value.isObject())
                throw std::runtime_error("team_daily_stats: expected a row object");
            rows.append(DayStat::fromRow(value.toObject()));
        }
        const QJsonValue stages = co_await client->rpc(QStringLiteral("team_pipeline"));
        const QJsonArray stageRows = stages.toArray();
        for (const QJsonValue &value : stageRows) {
            if (value.isObject())
                pipeline.append(value.toObject());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        m_errorText = I18n::trf(QStringLiteral("Αποτυχία φόρτωσης: {0}"), QStringList{TeamPages::errorText(failure)});
    } else {
        m_summary = summarize(rows);
        m_pipeline = std::move(pipeline);
        m_rows = std::move(rows);
    }
    emit changed();
}
