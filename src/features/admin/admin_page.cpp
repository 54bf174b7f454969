#include "admin_page.h"

#include "connection.h"

#include "admin_support.h"
#include "date_time.h"
#include "format.h"
#include "i18n.h"
#include "lead_repository.h"
#include "lead_workflow.h"

#include <QPointer>

namespace {
using AdminPages::text;

/** The creation time, the phone and the last text, those present joined with " · ". */
QString detailLine(const QJsonObject &row, const QString &phone, const QString &last)
{
    QStringList parts;
    if (const auto created = DateTime::parseIso(text(row, QStringLiteral("created_at"))))
        parts << formatDateTime(*created);
    if (!phone.isEmpty())
        parts << I18n::trf(QStringLiteral("τηλ. {0}"), {phone});
    if (!last.isEmpty())
        parts << last;
    return parts.join(QStringLiteral(" · "));
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        const std::optional<QString> message = AdminPages::databaseMessage(std::current_exception());
        return message ? *message : QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}
QString loadFailureText(std::exception_ptr failure)
{
    return I18n::trf(QStringLiteral("Αποτυχία φόρτωσης: {0}"), {failureText(failure)});
}
} // namespace

AdminPageModel::AdminPageModel(QObject *parent) : QObject(parent) {}

QString AdminPageModel::reportsTitle() const
{
    return I18n::trf(QStringLiteral("Αναφορές λάθους ({0})"),
                     {m_reports ? QString::number(m_reports->size()) : QStringLiteral("…")});
}

QString AdminPageModel::doNotCallTitle() const
{
    return I18n::trf(QStringLiteral("Μην καλείτε ({0})"),
                     {m_doNotCall ? QString::number(m_doNotCall->size()) : QStringLiteral("…")});
}

QVariantList AdminPageModel::reports() const
{
    QVariantList rows;
    for (const QJsonObject &row : m_reports.value_or(QList<QJsonObject>())) {
        const QJsonObject business = row.value(QStringLiteral("businesses")).toObject();
        const QString name = text(business, QStringLiteral("name"));
        const QString kind = text(row, QStringLiteral("kind"));
        rows.append(QVariantMap{
            {QStringLiteral("id"), text(row, QStringLiteral("id"))},
            {QStringLiteral("businessId"), text(row, QStringLiteral("business_id"))},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("title"), (name.isEmpty() ? I18n::tr(QStringLiteral("(διαγράφηκε)")) : name) + QStringLiteral(" · ")
                                          + ReportKinds::labelOf(kind)},
            {QStringLiteral("subtitle"), detailLine(row, text(business, QStringLiteral("phone")), text(row, QStringLiteral("note")))}});
    }
    return rows;
}

QVariantList AdminPageModel::doNotCall() const
{
    QVariantList rows;
    for (const QJsonObject &row : m_doNotCall.value_or(QList<QJsonObject>())) {
        const bool erased = row.value(QStringLiteral("erased")).toBool();
        const QString name = text(row, QStringLiteral("name"));
        rows.append(QVariantMap{
            {QStringLiteral("id"), text(row, QStringLiteral("id"))},
            {QStringLiteral("erased"), erased},
            {QStringLiteral("title"), erased ? name + I18n::tr(QStringLiteral(" (διαγράφηκε)")) : name},
            {QStringLiteral("subtitle"), detailLine(row, text(row, QStringLiteral("phone")), text(row, QStringLiteral("reason")))}});
    }
    return rows;
}

QString AdminPageModel::eraseReason(const QString &note, const QString &kindKey)
{
    if (!note.isEmpty())
        return note;
    return I18n::trf(QStringLiteral("Αναφορά: {0}"), {ReportKinds::labelOf(kindKey)});
}

void AdminPageModel::load() { loadNow(); }

QCoro::Task<void> AdminPageModel::loadNow()
{
    QPointer<AdminPageModel> self(this);
    const LeadRepository repository(AdminPages::client());
    try {
        QCoro::Task<QList<QJsonObject>> reports = repository.openReports();
        QCoro::Task<QList<QJsonObject>> doNotCall = repository.doNotCallList();
        QList<QJsonObject> reportRows = co_await std::move(reports);
        QList<QJsonObject> entryRows = co_await std::move(doNotCall);
        if (!self)
            co_return;
        m_reports = std::move(reportRows);
        m_doNotCall = std::move(entryRows);
        m_errorText.clear();
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = loadFailureText(std::current_exception());
    }
    emit changed();
}

QCoro::Task<void> AdminPageModel::finish(std::optional<QString> failure, QString successText)
{
    QPointer<AdminPageModel> self(this);
    if (failure) {
        // The lists stay those of the last load.
        emit snack(*failure);
        co_return;
    }
    co_await loadNow();
    if (self)
        emit self->snack(successText);
}

/**
 * The failure of an action as the page shows it: the database's message, else the sentence of
 * the connection failure (no network, no answer in time), so that no failure passes unseen.
 */
static QString shownFailure(std::exception_ptr failure)
{
    if (const std::optional<QString> message = AdminPages::databaseMessage(failure))
        return *message;
    return connectionMessage(failure);
}

void AdminPageModel::resolve(const QString &reportId) { resolveNow(reportId); }

QCoro::Task<void> AdminPageModel::resolveNow(QString reportId)
{
    QPointer<AdminPageModel> self(this);
    const QString done = I18n::tr(QStringLiteral("Η αναφορά έκλεισε"));
    std::optional<QString> failure;
    try {
        co_await LeadRepository(AdminPages::client()).resolveReport(reportId);
    } catch (...) {
        failure = shownFailure(std::current_exception());
    }
    if (self)
        co_await self->finish(failure, done);
}

void AdminPageModel::erase(const QString &businessId, const QString &reason) { eraseNow(businessId, reason); }

QCoro::Task<void> AdminPageModel::eraseNow(QString businessId, QString reason)
{
    QPointer<AdminPageModel> self(this);
    const QString done = I18n::tr(QStringLiteral("Η επιχείρηση διαγράφηκε"));
    std::optional<QString> failure;
    try {
        co_await LeadRepository(AdminPages::client()).eraseBusiness(businessId, reason);
    } catch (...) {
        failure = shownFailure(std::current_exception());
    }
    if (self)
        co_await self->finish(failure, done);
}

void AdminPageModel::unmark(const QString &entryId) { unmarkNow(entryId); }

QCoro::Task<void> AdminPageModel::unmarkNow(QString entryId)
{
    QPointer<AdminPageModel> self(this);
    const QString done = I18n::tr(QStringLiteral("Αφαιρέθηκε από τη λίστα"));
    std::optional<QString> failure;
    try {
        co_await LeadRepository(AdminPages::client()).unmarkDoNotCall(entryId);
    } catch (...) {
        failure = shownFailure(std::current_exception());
    }
    if (self)
        co_await self->finish(failure, done);
}
