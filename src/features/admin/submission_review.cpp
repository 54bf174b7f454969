#include "submission_review.h"

#include "admin_support.h"
#include "connection.h"
#include "i18n.h"
#include "lead_repository.h"

#include <QPointer>

namespace {
using AdminPages::text;
QString actionFailed() { return QStringLiteral("Η ενέργεια δεν ολοκληρώθηκε. Δοκίμασε ξανά."); }

QString coordinate(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toDouble(), 'g', 10) : value.toString();
}
} // namespace

SubmissionReviewModel::SubmissionReviewModel(QObject *parent) : QObject(parent) {}

QVariantList SubmissionReviewModel::proposals() const
{
    QVariantList rows;
    for (const QJsonObject &row : m_proposals.value_or(QList<QJsonObject>()))
        rows.append(QVariantMap{{QStringLiteral("id"), text(row, QStringLiteral("id"))},
                                {QStringLiteral("title"), text(row, QStringLiteral("name"))},
                                {QStringLiteral("address"), text(row, QStringLiteral("address"))}});
    return rows;
}

QVariantMap SubmissionReviewModel::reviewContent(const QJsonObject &proposal, const QList<QJsonObject> &matches)
{
    QJsonObject named = proposal;
    named.insert(QStringLiteral("area_name"), proposal.value(QStringLiteral("areas")).toObject().value(QStringLiteral("name")));
    named.insert(QStringLiteral("category_name"),
                 proposal.value(QStringLiteral("categories")).toObject().value(QStringLiteral("name")));
    QStringList details = AdminPages::texts(named, {QStringLiteral("address"), QStringLiteral("area_name"),
                                                    QStringLiteral("category_name"), QStringLiteral("phone"),
                                                    QStringLiteral("website")});
    details << coordinate(proposal.value(QStringLiteral("lat"))) + QStringLiteral(", ")
                   + coordinate(proposal.value(QStringLiteral("lng")));
    QVariantList matchRows;
    for (const QJsonObject &match : matches) {
        const bool blocked = match.value(QStringLiteral("blocked")).toBool();
        QStringList line = AdminPages::texts(match, {QStringLiteral("address"), QStringLiteral("phone")});
        if (blocked)
            line << I18n::tr(QStringLiteral("Μην καλείτε"));
        matchRows.append(QVariantMap{{QStringLiteral("id"), text(match, QStringLiteral("id"))},
                                     {QStringLiteral("title"), text(match, QStringLiteral("name"))},
                                     {QStringLiteral("subtitle"), line.join(QStringLiteral(" · "))},
                                     {QStringLiteral("blocked"), blocked}});
    }
    return {{QStringLiteral("title"), text(proposal, QStringLiteral("name"))},
            {QStringLiteral("details"), details},
            {QStringLiteral("matches"), matchRows}};
}

void SubmissionReviewModel::load() { loadNow(); }

QCoro::Task<void> SubmissionReviewModel::loadNow()
{
    QPointer<SubmissionReviewModel> self(this);
    try {
        QList<QJsonObject> rows = co_await LeadRepository(AdminPages::client()).businessSubmissions(true);
        if (!self)
            co_return;
        m_proposals = std::move(rows);
        m_errorText.clear();
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = I18n::tr(QStringLiteral("Δεν ήταν δυνατή η φόρτωση. Δοκίμασε ξανά."));
    }
    emit changed();
}

void SubmissionReviewModel::finish()
{
    m_busy = false;
    emit changed();
}

void SubmissionReviewModel::startReview(const QString &id) { openReview(id); }

QCoro::Task<void> SubmissionReviewModel::openReview(QString id)
{
    QPointer<SubmissionReviewModel> self(this);
    const std::optional<QVariantMap> content = co_await startReviewNow(id);
    if (self && content)
        emit self->reviewReady(id, *content);
}

QCoro::Task<std::optional<QVariantMap>> SubmissionReviewModel::startReviewNow(QString id)
{
    QPointer<SubmissionReviewModel> self(this);
    std::optional<QJsonObject> proposal;
    for (const QJsonObject &row : m_proposals.value_or(QList<QJsonObject>())) {
        if (text(row, QStringLiteral("id")) == id)
            proposal = row;
    }
    if (!proposal || m_busy)
        co_return std::nullopt;
    m_busy = true;
    emit changed();
    std::optional<QList<QJsonObject>> matches;
    try {
        matches = co_await LeadRepository(AdminPages::client()).submissionMatches(id);
    } catch (...) {
    }
    if (!self)
        co_return std::nullopt;
    if (!matches) {
        emit snack(I18n::tr(actionFailed()));
        finish();
        co_return std::nullopt;
    }
    // Built as the declared type first: a converting co_return is not safe with this compiler.
    std::optional<QVariantMap> content = reviewContent(*proposal, *matches);
    co_return content;
}

void SubmissionReviewModel::cancelReview() { finish(); }

void SubmissionReviewModel::decide(const QString &id, const QString &action, const QString &existing, const QString &note)
{
    decideNow(id, action, action == u"duplicate" ? std::optional<QString>(existing) : std::nullopt,
              action == u"reject" ? std::optional<QString>(note) : std::nullopt);
}

QCoro::Task<bool> SubmissionReviewModel::decideNow(QString id, QString action, std::optional<QString> existing,
                                                   std::optional<QString> note)
{
    QPointer<SubmissionReviewModel> self(this);
    m_busy = true;
    emit changed();
    bool decided = false;
    QString failure = I18n::tr(actionFailed());
    try {
        co_await LeadRepository(AdminPages::client()).reviewSubmission(id, action, existing, note);
        decided = true;
    } catch (...) {
        if (classifyConnectionError(std::current_exception()) == ConnectionFailure::refused)
            failure = connectionMessage(std::current_exception());
    }
    if (!self)
        co_return decided;
    if (decided) {
        co_await loadNow();
        if (!self)
            co_return decided;
        emit snack(I18n::tr(QStringLiteral("Η καταχώριση ελέγχθηκε")));
    } else {
        emit snack(failure);
    }
    finish();
    co_return decided;
}
