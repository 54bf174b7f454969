#include "lead_dialog_model.h"

#include "external_link.h"
#include "format.h"
#include "i18n.h"
#include "radar_services.h"
#include "record_read.h"

#include <QPointer>
#include <QVariantMap>

namespace {

QVariantMap row(char32_t icon, const QString &label, const QString &value)
{
    return {{QStringLiteral("icon"), QString::fromUcs4(&icon, 1)}, {QStringLiteral("label"), label},
            {QStringLiteral("value"), value}};
}

} // namespace

LeadDialogModel::LeadDialogModel(QObject *parent) : QObject(parent) {}

void LeadDialogModel::start(const GemiLead &lead, std::shared_ptr<GemiRepository> repository)
{
    m_lead = lead;
    m_repository = std::move(repository);
    m_status = lead.status;
    m_favorite = lead.favorite;
    m_note = lead.note.value_or(QString());
    m_busy = false;
    m_open = true;
    ++m_opening;
    emit leadChanged();
    emit formChanged();
}

QVariantList LeadDialogModel::rows() const
{
    const QString seat = RecordRead::joinPresent({m_lead.address(), m_lead.place()}, QStringLiteral(" · "));
    const QList<QVariantMap> all{
        row(0xe264, I18n::tr(QStringLiteral("Διακριτικός τίτλος")), m_lead.titles.join(QStringLiteral(", "))),
        row(0xe8b0, I18n::tr(QStringLiteral("ΑΦΜ")), m_lead.afm.value_or(QString())),
        row(0xea67, I18n::tr(QStringLiteral("Αρ. ΓΕΜΗ")), QString::number(m_lead.arGemi)),
        row(0xe90e, I18n::tr(QStringLiteral("Νομική μορφή")), m_lead.legalType.value_or(QString())),
        row(0xe878, I18n::tr(QStringLiteral("Ημ. ίδρυσης")),
            m_lead.incorporationDate ? formatDate(*m_lead.incorporationDate) : QString()),
        row(0xe55f, I18n::tr(QStringLiteral("Έδρα")), seat),
        row(0xe574, I18n::tr(QStringLiteral("ΚΑΔ")), m_lead.activities().join(QLatin1Char('\n'))),
    };
    QVariantList shown;
    for (const QVariantMap &r : all) {
        if (!r.value(QStringLiteral("value")).toString().trimmed().isEmpty())
            shown.append(r);
    }
    return shown;
}

QString LeadDialogModel::websiteLink() const
{
    const QString site = website();
    if (site.isEmpty() || site.startsWith(QLatin1String("http")))
        return site;
    return QStringLiteral("https://") + site;
}

QString LeadDialogModel::mailLink() const
{
    return email().isEmpty() ? QString() : ExternalLinks::mailtoLink(email()).toString(QUrl::FullyEncoded);
}

QVariantList LeadDialogModel::statuses() const { return RadarLook::statusOptions(); }

void LeadDialogModel::setFavorite(bool favorite)
{
    if (m_favorite == favorite)
        return;
    m_favorite = favorite;
    emit formChanged();
}

void LeadDialogModel::setStatus(const QString &key)
{
    const GemiLeadStatus status = GemiLeadStatuses::parse(key);
    // Only a known key chooses; a status is always set.
    if (GemiLeadStatuses::wire(status) != key || status == m_status)
        return;
    m_status = status;
    emit formChanged();
}

bool LeadDialogModel::setNote(const QString &note)
{
    if (note.size() > kNoteLimit) {
        emit formChanged();
        return false;
    }
    if (note != m_note) {
        m_note = note;
        emit formChanged();
    }
    return true;
}

void LeadDialogModel::save()
{
    if (!m_open || m_busy)
        return;
    saveNow();
}

QCoro::Task<void> LeadDialogModel::saveNow()
{
    QPointer<LeadDialogModel> self(this);
    const quint64 opening = m_opening;
    const std::shared_ptr<GemiRepository> repository = m_repository;
    m_busy = true;
    emit formChanged();
    std::exception_ptr failure;
    try {
        co_await repository->updateLead(m_lead.arGemi, m_favorite, m_status, m_note);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_opening != opening || !self->m_open)
        co_return;
    self->m_busy = false;
    emit self->formChanged();
    if (!failure) {
        self->finish();
        co_return;
    }
    // A refusal leaves the dialog open with the input; anything else is said the same way.
    const std::optional<QString> refusal = RadarServices::databaseMessage(failure);
    emit self->message(refusal ? *refusal : RadarServices::failureMessage(failure));
}

void LeadDialogModel::cancel()
{
    if (m_open)
        finish();
}

void LeadDialogModel::finish()
{
    m_open = false;
    m_busy = false;
    emit formChanged();
    emit finished();
}
