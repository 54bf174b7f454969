#include "business_workflow_page.h"

#include "date_time.h"
#include "format.h"
#include "i18n.h"
#include "lead_repository.h"
#include "lead_status.h"
#include "lead_workflow.h"
#include "team_page_support.h"

#include <QPointer>
#include <QUrl>

namespace {
QString text(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    return {};
}
} // namespace

BusinessWorkflowPageModel::BusinessWorkflowPageModel(QObject *parent) : QObject(parent) {}

void BusinessWorkflowPageModel::setSearch(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    emit changed();
}

void BusinessWorkflowPageModel::setMineOnly(bool on)
{
    if (m_mineOnly == on)
        return;
    m_mineOnly = on;
    emit changed();
}

bool BusinessWorkflowPageModel::shown(const QJsonObject &row, const QString &search, const std::optional<QString> &onlyUserId)
{
    if (onlyUserId && text(row, QStringLiteral("user_id")) != *onlyUserId)
        return false;
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return true;
    const QString haystack = (text(row, QStringLiteral("business_name")) + QLatin1Char(' ')
                              + text(row, QStringLiteral("display_name"))).toLower();
    return haystack.contains(query);
}

QString BusinessWorkflowPageModel::assignmentLine(const QJsonObject &row)
{
    QStringList parts{text(row, QStringLiteral("display_name")),
                      LeadStatuses::label(LeadStatuses::parse(text(row, QStringLiteral("status"))))};
    if (const auto callback = DateTime::parseIso(text(row, QStringLiteral("callback_date"))))
        parts << I18n::trf(QStringLiteral("Επανάκληση: {0}"), {formatDate(*callback)});
    if (const auto appointment = DateTime::parseIso(text(row, QStringLiteral("appointment_at"))))
        parts << I18n::trf(QStringLiteral("Ραντεβού: {0}"), {formatDateTime(*appointment)});
    const QString notes = text(row, QStringLiteral("notes"));
    if (!notes.isEmpty())
        parts << notes;
    return parts.join(QStringLiteral(" · "));
}

QString BusinessWorkflowPageModel::reportLine(const QJsonObject &row)
{
    QStringList parts{ReportKinds::labelOf(text(row, QStringLiteral("kind")))};
    if (row.value(QStringLiteral("note")).isString())
        parts << row.value(QStringLiteral("note")).toString();
    return parts.join(QStringLiteral(" · "));
}

QVariantList BusinessWorkflowPageModel::assignments() const
{
    const std::optional<QString> mine = m_mineOnly && m_team ? std::optional<QString>(m_team->me.userId) : std::nullopt;
    QVariantList list;
    for (const QJsonObject &row : m_assignmentRows) {
        // mine-only before the team is known shows nothing rather than everybody's rows
        if (m_mineOnly && !m_team)
            break;
        if (!shown(row, m_search, mine))
            continue;
        list.append(QVariantMap{{QStringLiteral("businessId"), text(row, QStringLiteral("business_id"))},
                                {QStringLiteral("title"), text(row, QStringLiteral("business_name"))},
                                {QStringLiteral("subtitle"), assignmentLine(row)}});
    }
    return list;
}

QVariantList BusinessWorkflowPageModel::reports() const
{
    QVariantList list;
    for (const QJsonObject &row : m_reportRows) {
        const QJsonObject business = row.value(QStringLiteral("businesses")).toObject();
        list.append(QVariantMap{{QStringLiteral("id"), text(row, QStringLiteral("id"))},
                                {QStringLiteral("businessId"), text(row, QStringLiteral("business_id"))},
                                {QStringLiteral("title"), text(business, QStringLiteral("name"))},
                                {QStringLiteral("subtitle"), reportLine(row)}});
    }
    return list;
}

QString BusinessWorkflowPageModel::businessLocation(const QString &businessId)
{
    return QStringLiteral("/?b=") + QString::fromLatin1(QUrl::toPercentEncoding(businessId));
}

void BusinessWorkflowPageModel::load() { loadNow(); }

QCoro::Task<void> BusinessWorkflowPageModel::loadNow()
{
    QPointer<BusinessWorkflowPageModel> self(this);
    m_loading = true;
    m_errorText.clear();
    emit changed();
    const LeadRepository repository(TeamPages::client());
    try {
        TeamContext team = co_await repository.team();
        QCoro::Task<QList<QJsonObject>> assignments = repository.businessAssignments();
        QCoro::Task<QList<QJsonObject>> reports = repository.teamQualityReports(team.me.teamId);
        QList<QJsonObject> assignmentRows = co_await std::move(assignments);
        QList<QJsonObject> reportRows = co_await std::move(reports);
        if (!self)
            co_return;
        m_team = std::move(team);
        m_assignmentRows = std::move(assignmentRows);
        m_reportRows = std::move(reportRows);
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = I18n::tr(QStringLiteral("Δεν φορτώθηκαν οι αναθέσεις. Έλεγξε τη σύνδεση και δοκίμασε ξανά."));
    }
    m_loading = false;
    emit changed();
}

void BusinessWorkflowPageModel::resolve(const QString &reportId) { resolveNow(reportId); }

QCoro::Task<void> BusinessWorkflowPageModel::resolveNow(QString reportId)
{
    QPointer<BusinessWorkflowPageModel> self(this);
    try {
        co_await LeadRepository(TeamPages::client()).resolveReport(reportId);
    } catch (...) {
        if (self)
            emit self->snack(I18n::tr(QStringLiteral("Η αναφορά δεν έκλεισε. Δοκίμασε ξανά.")));
        co_return;
    }
    if (self)
        co_await self->loadNow();
}
