#include "gemi_page_model.h"

#include "clock.h"
#include "format.h"
#include "gemi_csv.h"
#include "i18n.h"
#include "lead_dialog_model.h"
#include "radar_dialog_model.h"
#include "radar_services.h"

#include <QPointer>
#include <QVariantMap>

#include <stdexcept>

namespace {

QCoro::Task<GemiPageModel::Lists> fetchFrom(std::shared_ptr<GemiRepository> repository, GemiRepository::LeadQuery query)
{
    GemiPageModel::Lists lists;
    lists.radars = co_await repository->radars();
    lists.leads = co_await repository->leads(std::move(query));
    co_return lists;
}

GemiRepository::RadarFields fieldsOf(const GemiRadar &radar)
{
    GemiRepository::RadarFields fields;
    fields.id = radar.id;
    fields.name = radar.name;
    fields.kad = radar.kad;
    fields.prefectures = radar.prefectures;
    fields.legalTypes = radar.legalTypes;
    fields.active = radar.active;
    return fields;
}

QString leadSubtitle(const GemiLead &lead)
{
    QStringList parts;
    if (lead.legalType && !lead.legalType->isEmpty())
        parts.append(*lead.legalType);
    if (const QString place = lead.place(); !place.isEmpty())
        parts.append(place);
    if (lead.incorporationDate && lead.incorporationDate->isValid())
        parts.append(I18n::trf(QStringLiteral("ίδρυση {0}"), {formatDate(*lead.incorporationDate)}));
    return parts.join(QStringLiteral(" · "));
}

QString radarSubtitle(const GemiRadar &radar)
{
    QStringList lines;
    if (!radar.kad.isEmpty())
        lines.append(I18n::trf(QStringLiteral("ΚΑΔ: {0}"), {radar.kad.join(QStringLiteral(", "))}));
    if (!radar.prefectures.isEmpty())
        lines.append(I18n::trf(QStringLiteral("Νομοί: {0}"), {radar.prefectures.join(QStringLiteral(", "))}));
    if (!radar.legalTypes.isEmpty())
        lines.append(I18n::trf(QStringLiteral("Μορφές: {0}"), {radar.legalTypes.join(QStringLiteral(", "))}));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

GemiPageModel::GemiPageModel(QObject *parent)
    : QObject(parent), m_leadDialog(new LeadDialogModel(this)), m_radarDialog(new RadarDialogModel(this))
{
    connect(m_leadDialog, &LeadDialogModel::finished, this, &GemiPageModel::load);
    connect(m_leadDialog, &LeadDialogModel::message, this, &GemiPageModel::message);
    connect(m_radarDialog, &RadarDialogModel::submitted, this, [this] {
        const RadarDraft &draft = m_radarDialog->draft();
        GemiRepository::RadarFields fields;
        fields.id = m_editing ? std::optional<QString>(m_editing->id) : std::nullopt;
        fields.active = m_editing ? m_editing->active : true;
        fields.name = draft.name;
        fields.kad = draft.kad;
        fields.prefectures = draft.prefectures;
        fields.legalTypes = draft.legalTypes;
        m_editing.reset();
        saveRadar(std::move(fields));
    });
    connect(m_radarDialog, &RadarDialogModel::cancelled, this, [this] { m_editing.reset(); });
}

GemiPageModel::~GemiPageModel() = default;

std::shared_ptr<GemiRepository> GemiPageModel::maybeRepository()
{
    if (!m_repository) {
        if (BackendClient *client = RadarServices::client())
            m_repository = std::make_shared<GemiRepository>(client);
    }
    return m_repository;
}

std::shared_ptr<GemiRepository> GemiPageModel::repository()
{
    if (std::shared_ptr<GemiRepository> repo = maybeRepository())
        return repo;
    throw std::logic_error("the radar page runs without a backend client");
}

QVariantList GemiPageModel::leadRows() const
{
    QVariantList rows;
    for (qsizetype i = 0; i < m_leads.size(); ++i) {
        const GemiLead &lead = m_leads.at(i);
        rows.append(QVariantMap{{QStringLiteral("index"), int(i)},
                                {QStringLiteral("name"), lead.name},
                                {QStringLiteral("subtitle"), leadSubtitle(lead)},
                                {QStringLiteral("matchReason"), lead.matchReason()},
                                {QStringLiteral("status"), GemiLeadStatuses::wire(lead.status)},
                                {QStringLiteral("statusLabel"), GemiLeadStatuses::label(lead.status)},
                                {QStringLiteral("statusColor"), RadarLook::statusColor(lead.status)},
                                {QStringLiteral("favorite"), lead.favorite}});
    }
    return rows;
}

QVariantList GemiPageModel::radarRows() const
{
    QVariantList rows;
    for (qsizetype i = 0; i < m_radars.size(); ++i) {
        const GemiRadar &radar = m_radars.at(i);
        rows.append(QVariantMap{{QStringLiteral("index"), int(i)},
                                {QStringLiteral("id"), radar.id},
                                {QStringLiteral("name"), radar.name},
                                {QStringLiteral("active"), radar.active},
                                {QStringLiteral("subtitle"), radarSubtitle(radar)}});
    }
    return rows;
}

QString GemiPageModel::emptyText() const
{
    if (m_radars.isEmpty())
        return I18n::tr(QStringLiteral(
            "Φτιάξε ένα Ραντάρ (καρτέλα «Ραντάρ») με τους ΚΑΔ, τους νομούς ή τις νομικές μορφές που σε ενδιαφέρουν. "
            "Κάθε πρωί θα βλέπεις εδώ τις νέες εταιρείες του ΓΕΜΗ που ταιριάζουν."));
    return I18n::tr(QStringLiteral("Δεν υπάρχουν νέες εταιρείες με αυτά τα φίλτρα. Το ΓΕΜΗ ελέγχεται κάθε πρωί."));
}

QString GemiPageModel::statusFilter() const
{
    return m_statusFilter ? GemiLeadStatuses::wire(*m_statusFilter) : QString();
}

QVariantList GemiPageModel::statuses() const { return RadarLook::statusOptions(); }

void GemiPageModel::load() { loadNow(); }

QCoro::Task<void> GemiPageModel::loadNow()
{
    QPointer<GemiPageModel> self(this);
    // Only the newest reload stores its answer: a filter changed meanwhile outdates the others.
    const quint64 generation = ++m_generation;
    m_loading = true;
    emit changed();
    GemiRepository::LeadQuery query;
    query.favorites = m_favoritesOnly;
    query.query = m_searchText.trimmed();
    query.radarId = m_radarFilter;
    query.status = m_statusFilter;
    std::optional<Lists> lists;
    std::exception_ptr failure;
    try {
        if (m_fetch) {
            const Fetch fetch = m_fetch;
            lists = co_await fetch(std::move(query));
        } else {
            lists = co_await fetchFrom(repository(), std::move(query));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_generation != generation)
        co_return;
    if (lists) {
        self->m_radars = std::move(lists->radars);
        self->m_leads = std::move(lists->leads);
        self->m_errorText.reset();
        self->m_loading = false;
        emit self->changed();
    } else if (const std::optional<QString> refusal = RadarServices::databaseMessage(failure)) {
        self->fail(*refusal);
    } else {
        self->fail(I18n::trf(QString::fromUtf8("Αποτυχία φόρτωσης: {0}"), {RadarServices::failureText(failure)}));
    }
    emit self->loaded();
}

void GemiPageModel::fail(const QString &text)
{
    m_errorText = text;
    m_loading = false;
    emit changed();
}

void GemiPageModel::setRadarFilter(const QString &radarId)
{
    m_radarFilter = radarId.isEmpty() ? std::nullopt : std::optional<QString>(radarId);
    emit changed();
    load();
}

void GemiPageModel::setStatusFilter(const QString &statusKey)
{
    m_statusFilter = statusKey.isEmpty() ? std::nullopt : std::optional(GemiLeadStatuses::parse(statusKey));
    emit changed();
    load();
}

void GemiPageModel::setFavoritesOnly(bool on)
{
    m_favoritesOnly = on;
    emit changed();
    load();
}

QCoro::Task<void> GemiPageModel::run(Action action, QString doneMessage)
{
    QPointer<GemiPageModel> self(this);
    std::exception_ptr failure;
    try {
        co_await action(repository());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The lists stay as they were: no reload after a failed action.
        const std::optional<QString> refusal = RadarServices::databaseMessage(failure);
        emit self->message(refusal ? *refusal : RadarServices::failureMessage(failure));
        co_return;
    }
    co_await self->loadNow();
    if (self && !doneMessage.isEmpty())
        emit self->message(doneMessage);
}

void GemiPageModel::start(Action action, const QString &doneMessage) { run(std::move(action), doneMessage); }

void GemiPageModel::toggleFavorite(int leadIndex)
{
    if (leadIndex < 0 || leadIndex >= m_leads.size())
        return;
    const qint64 arGemi = m_leads.at(leadIndex).arGemi;
    const bool favorite = !m_leads.at(leadIndex).favorite;
    start([arGemi, favorite](std::shared_ptr<GemiRepository> repository) -> QCoro::Task<void> {
        co_await repository->updateLead(arGemi, favorite, std::nullopt, std::nullopt);
    }, QString());
}

void GemiPageModel::openLead(int leadIndex)
{
    if (leadIndex < 0 || leadIndex >= m_leads.size())
        return;
    std::shared_ptr<GemiRepository> repo = maybeRepository();
    if (!repo)
        return;
    m_leadDialog->start(m_leads.at(leadIndex), std::move(repo));
    emit leadDialogRequested();
}

void GemiPageModel::editRadar(int radarIndex)
{
    std::shared_ptr<GemiRepository> repo = maybeRepository();
    if (!repo)
        return;
    if (radarIndex >= 0 && radarIndex < m_radars.size())
        m_editing = m_radars.at(radarIndex);
    else
        m_editing.reset();
    m_radarDialog->start(m_editing, std::move(repo));
    emit radarDialogRequested();
}

QCoro::Task<void> GemiPageModel::saveRadar(GemiRepository::RadarFields fields)
{
    QPointer<GemiPageModel> self(this);
    std::optional<int> matched;
    std::exception_ptr failure;
    try {
        matched = co_await repository()->saveRadar(std::move(fields));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!matched) {
        const std::optional<QString> refusal = RadarServices::databaseMessage(failure);
        emit self->message(refusal ? *refusal : RadarServices::failureMessage(failure));
        co_return;
    }
    co_await self->loadNow();
    if (!self)
        co_return;
    emit self->message(*matched == 0
                           ? I18n::tr(QString::fromUtf8("Το Ραντάρ αποθηκεύτηκε. Οι νέες εταιρείες θα εμφανίζονται κάθε πρωί."))
                           : I18n::trf(QString::fromUtf8("Το Ραντάρ αποθηκεύτηκε και βρήκε ήδη {0} νέες εταιρείες."),
                                       {QString::number(*matched)}));
}

void GemiPageModel::setRadarActive(int radarIndex, bool active)
{
    if (radarIndex < 0 || radarIndex >= m_radars.size())
        return;
    GemiRepository::RadarFields fields = fieldsOf(m_radars.at(radarIndex));
    fields.active = active;
    start([fields](std::shared_ptr<GemiRepository> repository) -> QCoro::Task<void> {
        co_await repository->saveRadar(fields);
    }, active ? I18n::tr(QStringLiteral("Ενεργοποιήθηκε")) : I18n::tr(QStringLiteral("Απενεργοποιήθηκε")));
}

QString GemiPageModel::deleteQuestion(const QString &radarId) const
{
    for (const auto &radar : m_radars) {
        if (radar.id == radarId)
            return I18n::trf(QStringLiteral("Το «{0}» σταματά να ψάχνει. Οι εταιρείες που έχει ήδη βρει μένουν στη λίστα."),
                             {radar.name});
    }
    return QString();
}

void GemiPageModel::deleteRadar(const QString &radarId)
{
    // By id: the list may have been reloaded, and reordered, while the user was asked.
    if (radarId.isEmpty())
        return;
    const QString id = radarId;
    start([id](std::shared_ptr<GemiRepository> repository) -> QCoro::Task<void> {
        co_await repository->deleteRadar(id);
    }, I18n::tr(QStringLiteral("Το Ραντάρ διαγράφηκε")));
}

QByteArray GemiPageModel::csvBytes() const { return m_leads.isEmpty() ? QByteArray() : gemiCsv(m_leads, m_radars); }

QString GemiPageModel::csvFileName() const
{
    return gemiCsvFileName(Clock::instance().now().toLocalTime().date());
}
