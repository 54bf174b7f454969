#include "duplicate_review_page.h"

#include "admin_support.h"
#include "connection.h"
#include "i18n.h"
#include "lead_repository.h"

#include <QPointer>

#include <cmath>

namespace {
using AdminPages::text;

QVariantMap side(const QJsonObject &pair, const QString &letter)
{
    const QString prefix = letter + QLatin1Char('_');
    QStringList details = AdminPages::texts(pair, {prefix + QStringLiteral("category"), prefix + QStringLiteral("address"),
                                                   prefix + QStringLiteral("phone")});
    // The catalogue's category names have their English in the translation table.
    const QJsonValue category = pair.value(prefix + QStringLiteral("category"));
    if (category.isString() && !category.toString().isEmpty())
        details.first() = I18n::tr(details.first());
    return {{QStringLiteral("id"), text(pair, prefix + QStringLiteral("id"))},
            {QStringLiteral("name"), text(pair, prefix + QStringLiteral("name"))},
            {QStringLiteral("line"), details.join(QStringLiteral(" · "))},
            {QStringLiteral("details"), details}};
}
// Conditional expressions stay out of the coroutines below: this compiler mishandles their
// temporaries there.
QString actionOf(bool merge) { return merge ? QStringLiteral("merge") : QStringLiteral("separate"); }

std::optional<QString> primaryOf(bool merge, const QString &primaryId)
{
    if (!merge)
        return std::nullopt;
    return primaryId;
}

QString doneText(bool merge)
{
    return merge ? I18n::tr(QStringLiteral("Οι εγγραφές ενώθηκαν")) : I18n::tr(QStringLiteral("Οι εγγραφές διατηρήθηκαν ξεχωριστά"));
}
} // namespace

DuplicateReviewPageModel::DuplicateReviewPageModel(QObject *parent) : QObject(parent) {}

QVariantMap DuplicateReviewPageModel::pairView(const QJsonObject &pair)
{
    const double distance = pair.value(QStringLiteral("distance_m")).toDouble();
    return {{QStringLiteral("aId"), text(pair, QStringLiteral("a_id"))},
            {QStringLiteral("bId"), text(pair, QStringLiteral("b_id"))},
            {QStringLiteral("a"), side(pair, QStringLiteral("a"))},
            {QStringLiteral("b"), side(pair, QStringLiteral("b"))},
            {QStringLiteral("distance"), I18n::trf(QStringLiteral("Απόσταση περίπου {0} μέτρα"),
                                                   {QString::number(qint64(std::llround(std::isfinite(distance) ? distance : 0)))})},
            {QStringLiteral("categoriesDiffer"),
             pair.value(QStringLiteral("a_category")) != pair.value(QStringLiteral("b_category"))}};
}

QVariantList DuplicateReviewPageModel::pairs() const
{
    QVariantList rows;
    for (const QJsonObject &pair : m_pairs.value_or(QList<QJsonObject>()))
        rows.append(pairView(pair));
    return rows;
}

QString DuplicateReviewPageModel::failureText(std::exception_ptr failure)
{
    if (AdminPages::databaseMessage(failure) == u"Existing work requires manual review")
        return I18n::tr(QStringLiteral("Η ένωση δεν έγινε: υπάρχουν σημειώσεις ή άλλες ενέργειες ομάδων στην εγγραφή. Δεν χάθηκε κανένα στοιχείο."));
    if (classifyConnectionError(failure) == ConnectionFailure::refused)
        return connectionMessage(failure);
    return I18n::tr(QStringLiteral("Η ενέργεια δεν ολοκληρώθηκε. Δοκίμασε ξανά."));
}

void DuplicateReviewPageModel::load() { loadNow(); }

QCoro::Task<void> DuplicateReviewPageModel::loadNow()
{
    QPointer<DuplicateReviewPageModel> self(this);
    try {
        QList<QJsonObject> rows = co_await LeadRepository(AdminPages::client()).possibleDuplicates();
        if (!self)
            co_return;
        m_pairs = std::move(rows);
        m_errorText.clear();
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = I18n::tr(QStringLiteral("Δεν ήταν δυνατή η φόρτωση. Δοκίμασε ξανά."));
    }
    emit changed();
}

void DuplicateReviewPageModel::decide(const QString &aId, const QString &bId, bool merge, const QString &primaryId)
{
    decideNow(aId, bId, merge, primaryId);
}

QCoro::Task<bool> DuplicateReviewPageModel::decideNow(QString aId, QString bId, bool merge, QString primaryId)
{
    QPointer<DuplicateReviewPageModel> self(this);
    if (m_busy)
        co_return false;
    m_busy = true;
    emit changed();
    bool decided = false;
    try {
        const QString action = actionOf(merge);
        const std::optional<QString> primary = primaryOf(merge, primaryId);
        co_await LeadRepository(AdminPages::client()).reviewDuplicatePair(aId, bId, action, primary);
        decided = true;
    } catch (...) {
        if (self)
            emit self->snack(failureText(std::current_exception()));
    }
    if (!self)
        co_return decided;
    if (decided) {
        co_await loadNow();
        if (!self)
            co_return decided;
        emit snack(doneText(merge));
    }
    m_busy = false;
    emit changed();
    co_return decided;
}
