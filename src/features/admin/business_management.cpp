#include "business_management.h"

#include "admin_support.h"
#include "browse_controller.h"
#include "connection.h"
#include "i18n.h"
#include "lead_repository.h"
#include "lead_workflow.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace {
QString saveFailed()
{
    return QStringLiteral("Η αλλαγή δεν αποθηκεύτηκε. Τα πεδία σου παραμένουν εδώ για νέα προσπάθεια.");
}

QString refreshFailed()
{
    return QStringLiteral("Η αλλαγή αποθηκεύτηκε, αλλά ο χάρτης δεν ανανεώθηκε. Άνοιξε ξανά τον χάρτη για να τη δεις.");
}

using AdminPages::text;

// Conditional expressions stay out of the coroutines below: this compiler mishandles their
// temporaries there.

/** The chosen user id; the empty text chooses nobody. */
std::optional<QString> chosenUser(const QString &userId)
{
    if (userId.isEmpty())
        return std::nullopt;
    return userId;
}

/** The corrected phone column: null for an empty field, which clears the team's correction. */
OrderedRow phoneColumns(const QString &trimmed)
{
    return {{QStringLiteral("corrected_phone"), trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed)}};
}

QCoro::Task<void> reloadOf(QPointer<BrowseController> controller)
{
    if (controller)
        co_await controller->reload();
}
} // namespace

BusinessManagementModel::BusinessManagementModel(QObject *parent) : QObject(parent) {}

bool BusinessManagementModel::open(QObject *browseController, const QString &businessId)
{
    QPointer<BrowseController> controller = qobject_cast<BrowseController *>(browseController);
    if (!controller || !controller->team())
        return false;
    const std::optional<Business> business = controller->byId(businessId);
    if (!business)
        return false;
    begin(*business, *controller->team(), [controller] { return reloadOf(controller); });
    return true;
}

void BusinessManagementModel::begin(Business business, TeamContext team, ChangeCallback onChange)
{
    // One model serves every opening: nothing of the business shown before may stay, and what
    // is still under way for it (a load, a save) must not land in this one.
    ++m_opening;
    m_business = std::move(business);
    m_team = std::move(team);
    m_onChange = std::move(onChange);
    m_shown = true;
    m_busy = false;
    m_loading = true;
    m_errorText.clear();
    m_assignee.reset();
    m_quality = {};
    m_phoneText = ConnectionDrafts::read(draftScope(), m_business.id).value_or(m_business.correctedPhone.value_or(QString()));
    emit changed();
    load();
}

void BusinessManagementModel::close() { m_shown = false; }

bool BusinessManagementModel::current(int opening) const { return m_shown && m_opening == opening; }

QString BusinessManagementModel::draftScope() const
{
    return m_team.me.userId + QLatin1Char(':') + m_team.me.teamId + QStringLiteral(":phone");
}

QVariantList BusinessManagementModel::sellerChoices() const
{
    QVariantList choices{QVariantMap{{QStringLiteral("value"), QString()},
                                     {QStringLiteral("text"), I18n::tr(QStringLiteral("Χωρίς ανάθεση"))}}};
    for (const TeamMember &member : m_team.members)
        choices.append(QVariantMap{{QStringLiteral("value"), member.userId}, {QStringLiteral("text"), member.displayName}});
    return choices;
}

int BusinessManagementModel::sellerIndex() const
{
    if (!m_assignee)
        return 0;
    for (int i = 0; i < m_team.members.size(); ++i) {
        if (m_team.members.at(i).userId == *m_assignee)
            return i + 1;
    }
    return -1;
}

QString BusinessManagementModel::assigneeName() const
{
    if (m_assignee) {
        if (const std::optional<QString> name = m_team.nameOf(*m_assignee))
            return *name;
    }
    return I18n::tr(QStringLiteral("Χωρίς ανάθεση"));
}

QVariantList BusinessManagementModel::duplicates() const
{
    QVariantList rows;
    const QJsonArray listed = m_quality.value(QStringLiteral("duplicates")).toArray();
    for (const QJsonValue &value : listed) {
        const QJsonObject row = value.toObject();
        QStringList details;
        for (const QString &key : {QStringLiteral("phone"), QStringLiteral("address")}) {
            const QString line = text(row.value(key));
            if (!line.isEmpty())
                details << line;
        }
        rows.append(QVariantMap{{QStringLiteral("title"), text(row.value(QStringLiteral("name")))},
                                {QStringLiteral("subtitle"), details.join(QStringLiteral(" · "))}});
    }
    return rows;
}

QVariantList BusinessManagementModel::reports() const
{
    QVariantList rows;
    const QJsonArray listed = m_quality.value(QStringLiteral("reports")).toArray();
    for (const QJsonValue &value : listed) {
        const QJsonObject row = value.toObject();
        const QJsonValue resolvedAt = row.value(QStringLiteral("resolved_at"));
        rows.append(QVariantMap{{QStringLiteral("id"), text(row.value(QStringLiteral("id")))},
                                {QStringLiteral("title"), ReportKinds::labelOf(text(row.value(QStringLiteral("kind"))))},
                                {QStringLiteral("subtitle"), text(row.value(QStringLiteral("note")))},
                                {QStringLiteral("closed"), !resolvedAt.isUndefined() && !resolvedAt.isNull()}});
    }
    return rows;
}

QVariantList BusinessManagementModel::reportKinds()
{
    QVariantList kinds;
    for (const ReportKind kind : ReportKinds::all())
        kinds.append(QVariantMap{{QStringLiteral("key"), ReportKinds::key(kind)}, {QStringLiteral("label"), ReportKinds::label(kind)}});
    return kinds;
}

bool BusinessManagementModel::phoneAccepted(const QString &trimmed)
{
    if (trimmed.isEmpty())
        return true;
    static const QRegularExpression shape(QStringLiteral("^\\+?[0-9 ()-]{7,30}$"));
    if (!shape.match(trimmed).hasMatch())
        return false;
    const qsizetype digits = std::count_if(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digits >= 7 && digits <= 15;
}

void BusinessManagementModel::phoneEdited(const QString &text) { ConnectionDrafts::put(draftScope(), m_business.id, text); }

void BusinessManagementModel::load() { loadNow(); }

QCoro::Task<void> BusinessManagementModel::loadNow()
{
    QPointer<BusinessManagementModel> self(this);
    if (!m_shown)
        co_return;
    const int opening = m_opening;
    m_loading = true;
    m_errorText.clear();
    emit changed();
    const LeadRepository repository(AdminPages::client());
    try {
        QCoro::Task<std::optional<QString>> assignee = repository.businessAssignee(m_business.id, m_team.me.teamId);
        QCoro::Task<QJsonObject> quality = repository.businessQuality(m_business.id);
        std::optional<QString> assigneeId = co_await std::move(assignee);
        QJsonObject details = co_await std::move(quality);
        if (!self || !current(opening))
            co_return;
        m_assignee = std::move(assigneeId);
        m_quality = std::move(details);
    } catch (...) {
        if (!self || !current(opening))
            co_return;
        m_errorText = I18n::tr(QStringLiteral("Δεν φορτώθηκαν τα στοιχεία. Δοκίμασε ξανά."));
    }
    m_loading = false;
    emit changed();
}

BusinessManagementModel::SaveTicket BusinessManagementModel::startSave()
{
    m_busy = true;
    m_errorText.clear();
    emit changed();
    return {m_opening, m_onChange};
}

QCoro::Task<void> BusinessManagementModel::finishSave(bool saved, QString successText, SaveTicket ticket)
{
    QPointer<BusinessManagementModel> self(this);
    if (saved) {
        // What follows only shows the change; its failures must not report the save as failed.
        bool refreshed = true;
        try {
            if (ticket.onChange)
                co_await ticket.onChange();
        } catch (...) {
            refreshed = false;
        }
        if (!self)
            co_return;
        if (current(ticket.opening))
            co_await loadNow();
        if (!self)
            co_return;
        if (current(ticket.opening)) {
            emit snack(successText);
            if (!refreshed && m_errorText.isEmpty())
                m_errorText = I18n::tr(refreshFailed());
        }
    } else if (current(ticket.opening)) {
        m_errorText = I18n::tr(saveFailed());
    }
    // Opened again since (for this business or another), the sheet belongs to that opening: its
    // busy flag and its messages are its own.
    if (m_opening != ticket.opening)
        co_return;
    // Also when the sheet was closed meanwhile (Escape): it opens next time ready for input.
    m_busy = false;
    if (!m_shown)
        co_return;
    ++m_revision;
    emit changed();
}

void BusinessManagementModel::chooseSeller(const QString &userId) { chooseSellerNow(userId); }

QCoro::Task<void> BusinessManagementModel::chooseSellerNow(QString userId)
{
    QPointer<BusinessManagementModel> self(this);
    const std::optional<QString> chosen = chosenUser(userId);
    const QString businessId = m_business.id;
    const QString done = I18n::tr(QStringLiteral("Η ανάθεση αποθηκεύτηκε"));
    const SaveTicket ticket = startSave();
    bool saved = true;
    try {
        co_await LeadRepository(AdminPages::client()).setBusinessAssignee(businessId, chosen);
    } catch (...) {
        saved = false;
    }
    if (self)
        co_await self->finishSave(saved, done, ticket);
}

void BusinessManagementModel::savePhone(const QString &fieldText) { savePhoneNow(fieldText); }

QCoro::Task<bool> BusinessManagementModel::savePhoneNow(QString fieldText)
{
    QPointer<BusinessManagementModel> self(this);
    const QString trimmed = fieldText.trimmed();
    if (!phoneAccepted(trimmed)) {
        m_errorText = I18n::tr(QStringLiteral("Συμπλήρωσε έγκυρο τηλέφωνο ή άφησε το πεδίο κενό."));
        emit changed();
        co_return false;
    }
    const QString teamId = m_team.me.teamId;
    const QString businessId = m_business.id;
    const QString scope = draftScope();
    // An empty field clears the team's correction, so calls use the catalogue phone again.
    const OrderedRow columns = phoneColumns(trimmed);
    const QString done = I18n::tr(QStringLiteral("Το τηλέφωνο αποθηκεύτηκε"));
    // Saved against the number the sheet started from: a teammate's save meanwhile is not overwritten.
    const QJsonValue started = m_business.correctedPhone ? QJsonValue(*m_business.correctedPhone) : QJsonValue(QJsonValue::Null);
    const StatusEdit edit{columns, {{QStringLiteral("corrected_phone"), started}}, std::nullopt};
    const SaveTicket ticket = startSave();
    bool saved = true;
    std::optional<StatusConflict> conflict;
    try {
        const QJsonObject stored = co_await LeadRepository(AdminPages::client()).saveStatusEdit(teamId, businessId, edit);
        Q_UNUSED(stored);
    } catch (...) {
        saved = false;
        conflict = StatusConflict::of(std::current_exception());
    }
    // The draft goes only when it still holds the text just saved.
    if (saved)
        ConnectionDrafts::acknowledge(scope, businessId, fieldText);
    if (!self)
        co_return true;
    // Only the opening that saved learns the stored number: a reopened sheet shows another business.
    if (saved && current(ticket.opening))
        m_business.correctedPhone = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    co_await self->finishSave(saved, done, ticket);
    if (self && conflict && self->current(ticket.opening)) {
        // The teammate's number is shown, and a second save starts from it; the field keeps the typed one.
        const QJsonValue theirs = conflict->row.value(QStringLiteral("corrected_phone"));
        self->m_business.correctedPhone = theirs.isString() ? std::optional<QString>(theirs.toString()) : std::nullopt;
        self->m_errorText =
            I18n::trf(QStringLiteral("«{0}»: ένας συνάδελφος το άλλαξε στο μεταξύ. Δεν αποθηκεύτηκε· ό,τι έγραψες έμεινε ως πρόχειρο."),
                      {I18n::tr(QStringLiteral("Διορθωμένο τηλέφωνο"))})
            + QLatin1Char(' ')
            + I18n::trf(QStringLiteral("Ένας συνάδελφος αποθήκευσε στο μεταξύ: {0}"),
                        {theirs.isString() && !theirs.toString().isEmpty() ? theirs.toString() : QStringLiteral("—")});
        emit self->changed();
    }
    co_return true;
}

void BusinessManagementModel::report(const QString &kindKey, const QString &note) { reportNow(kindKey, note); }

QCoro::Task<void> BusinessManagementModel::reportNow(QString kindKey, QString note)
{
    QPointer<BusinessManagementModel> self(this);
    const QString teamId = m_team.me.teamId;
    const QString businessId = m_business.id;
    const std::optional<QString> reportNote = note;
    const QString done = I18n::tr(QStringLiteral("Η αναφορά καταχωρίστηκε"));
    const SaveTicket ticket = startSave();
    bool saved = true;
    try {
        co_await LeadRepository(AdminPages::client()).reportBusiness(teamId, businessId, kindKey, reportNote);
    } catch (...) {
        saved = false;
    }
    if (self)
        co_await self->finishSave(saved, done, ticket);
}

void BusinessManagementModel::resolve(const QString &reportId) { resolveNow(reportId); }

QCoro::Task<void> BusinessManagementModel::resolveNow(QString reportId)
{
    QPointer<BusinessManagementModel> self(this);
    const QString done = I18n::tr(QStringLiteral("Η αναφορά έκλεισε"));
    const SaveTicket ticket = startSave();
    bool saved = true;
    try {
        co_await LeadRepository(AdminPages::client()).resolveReport(reportId);
    } catch (...) {
        saved = false;
    }
    if (self)
        co_await self->finishSave(saved, done, ticket);
}
