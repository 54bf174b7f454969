#include "coverage_page.h"

#include "format.h"
#include "i18n.h"
#include "lead_repository.h"
#include "team_page_support.h"

#include <QPointer>

#include <QCoroTask>

using TeamPages::count;

CoveragePageModel::CoveragePageModel(QObject *parent) : QObject(parent) {}

QString CoveragePageModel::memberName(const QJsonObject &row)
{
    const QJsonValue owner = row.value(QStringLiteral("is_owner"));
    // The work of members who left the team is one line of its own, named in the interface's language.
    const QString name = row.value(QStringLiteral("former")).toBool() ? I18n::tr(QStringLiteral("Πρώην μέλος"))
                                                                      : row.value(QStringLiteral("display_name")).toString();
    return owner.isBool() && owner.toBool() ? name + I18n::tr(QStringLiteral(" (υπεύθυνος)")) : name;
}

double CoveragePageModel::fraction(const QJsonObject &row)
{
    const qint64 total = count(row.value(QStringLiteral("total")));
    return total == 0 ? 0.0 : double(count(row.value(QStringLiteral("touched")))) / double(total);
}

QString CoveragePageModel::areaLine(const QJsonObject &row)
{
    const QJsonValue assigned = row.value(QStringLiteral("assigned_to"));
    const QString suffix = assigned.isString() && !assigned.toString().isEmpty()
                               ? QStringLiteral(" · ") + assigned.toString()
                               : QString();
    const auto figure = [&row](const char *key) { return formatCount(count(row.value(QLatin1String(key)))); };
    return I18n::trf(QStringLiteral("{0}% · {1} / {2} προσεγγίστηκαν · {3} πελάτες · {4} απορρίψεις{5}"),
                     QVariantList{QString::number(fraction(row) * 100.0, 'f', 1), figure("touched"), figure("total"),
                                  figure("clients"), figure("rejected"), suffix});
}

QVariantList CoveragePageModel::members() const
{
    QVariantList list;
    for (const QJsonObject &row : m_memberRows.value_or(QList<QJsonObject>())) {
        list.append(QVariantMap{{QStringLiteral("name"), memberName(row)},
                                {QStringLiteral("calls"), count(row.value(QStringLiteral("calls")))},
                                {QStringLiteral("calls7d"), count(row.value(QStringLiteral("calls_7d")))},
                                {QStringLiteral("clients"), count(row.value(QStringLiteral("clients")))},
                                {QStringLiteral("rejected"), count(row.value(QStringLiteral("rejected")))},
                                {QStringLiteral("openAssigned"), count(row.value(QStringLiteral("open_assigned")))}});
    }
    return list;
}

QVariantList CoveragePageModel::areas() const
{
    QVariantList list;
    for (const QJsonObject &row : m_areaRows.value_or(QList<QJsonObject>())) {
        list.append(QVariantMap{{QStringLiteral("name"), row.value(QStringLiteral("area_name")).toString()},
                                {QStringLiteral("fraction"), fraction(row)},
                                {QStringLiteral("line"), areaLine(row)}});
    }
    return list;
}

void CoveragePageModel::load() { loadNow(); }

QCoro::Task<void> CoveragePageModel::loadNow()
{
    QPointer<CoveragePageModel> self(this);
    const LeadRepository repository(TeamPages::client());
    std::exception_ptr failure;
    QList<QJsonObject> memberRows;
    QList<QJsonObject> areaRows;
    try {
        // Both asked at once, both awaited.
        QCoro::Task<QList<QJsonObject>> members = repository.memberStats();
        QCoro::Task<QList<QJsonObject>> areas = repository.areaCoverage();
        memberRows = co_await std::move(members);
        areaRows = co_await std::move(areas);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_errorText = I18n::trf(QStringLiteral("Αποτυχία φόρτωσης: {0}"), QStringList{TeamPages::errorText(failure)});
    } else {
        m_memberRows = std::move(memberRows);
        m_areaRows = std::move(areaRows);
    }
    emit changed();
}
