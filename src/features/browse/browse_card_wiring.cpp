// The browse page's side of the business card: which business gets a card, what the card is given
// and what each of its actions does here.
#include "browse_controller.h"
#include "browse_page_model.h"

#include "backend/backend_client.h"
#include "category_icons.h"
#include "checks_repository.h"
#include "company_insights_repository.h"
#include "config.h"
#include "gemi_repository.h"
#include "http/http_client.h"
#include "i18n.h"
#include "public_money_repository.h"

#include <memory>

namespace {

/**
 * Runs one call of a repository made for it, keeping the repository (and the HTTP client it
 * uses, when it takes one) alive until the call ends.
 */
template <typename Repository, typename Call>
auto holdingRepository(Repository repository, std::shared_ptr<HttpClient> http, Call call) -> decltype(call(repository))
{
    Q_UNUSED(http);
    co_return co_await call(repository);
}

// The members' asynchronous work. Each takes what it needs by value: a member's own captures may
// be gone (the page builds a new record at every change) while the call still runs.

std::runtime_error gone()
{
    return std::runtime_error("the map page has closed");
}

QCoro::Task<void> setStatusOf(QPointer<BrowseController> c, QString id, LeadStatus status)
{
    try {
        if (c)
            co_await c->setStatus(id, status);
    } catch (...) {
        // The controller has put the previous status back and says why.
    }
}

QCoro::Task<void> updateStatusOf(QPointer<BrowseController> c, QString id, StatusEdit edit)
{
    if (!c)
        throw gone();
    co_await c->updateStatus(id, std::move(edit));
}

QCoro::Task<std::optional<QString>> logCallOf(QPointer<BrowseController> c, QString id)
{
    if (!c)
        throw gone();
    co_return co_await c->logCall(id);
}

QCoro::Task<void> setCallOutcomeOf(QPointer<BrowseController> c, QString callLogId, CallOutcome outcome,
                                   std::optional<QString> note)
{
    if (!c)
        throw gone();
    co_await c->setCallOutcome(std::move(callLogId), outcome, std::move(note));
}

QCoro::Task<QList<HistoryEntry>> historyOf(QPointer<BrowseController> c, QString id)
{
    if (!c)
        throw gone();
    co_return co_await c->history(id);
}

QCoro::Task<GoogleLookup> googleDetailsOf(QPointer<BrowseController> c, QPointer<GooglePlaces> places, QString id)
{
    if (!c || !places)
        throw gone();
    co_return co_await c->googleDetails(*places, id);
}

QCoro::Task<void> toggleTagOf(QPointer<BrowseController> c, QString id, QString tagId)
{
    try {
        if (c)
            co_await c->toggleTag(id, std::move(tagId));
    } catch (...) {
    }
}

QCoro::Task<void> createTagOf(QPointer<BrowseController> c, QString id, QString name, QString color)
{
    if (!c)
        throw gone();
    const std::optional<TeamTag> tag = co_await c->createTag(std::move(name), std::move(color));
    if (tag && c)
        co_await c->toggleTag(id, tag->id);
}

QCoro::Task<void> reportOf(QPointer<BrowseController> c, QPointer<BrowsePageModel> page, QString id, ReportKind kind,
                           std::optional<QString> note)
{
    if (!c)
        throw gone();
    co_await c->report(id, kind, std::move(note));
    if (page && (kind == ReportKind::closed || kind == ReportKind::duplicate))
        page->clearSelection();
}

QCoro::Task<void> removeOf(QPointer<BrowseController> c, QPointer<BrowsePageModel> page, QString id,
                           QCoro::Task<void> (BrowseController::*action)(QString, std::optional<QString>),
                           std::optional<QString> note)
{
    if (!c)
        throw gone();
    co_await (c.data()->*action)(id, std::move(note));
    if (page)
        page->clearSelection();
}

QCoro::Task<void> eraseOf(QPointer<BrowseController> c, QPointer<BrowsePageModel> page, QString id,
                          std::optional<QString> note)
{
    if (!c)
        throw gone();
    co_await c->erase(id, note.value_or(QString()));
    if (page)
        page->clearSelection();
}

QCoro::Task<void> manageOf(QPointer<BrowsePageModel> page, QString id)
{
    if (page)
        emit page->manageRequested(id);
    co_return;
}

} // namespace

BusinessCardInputs BrowsePageModel::cardInputs(const Business &business) const
{
    BusinessCardInputs in;
    in.business = business;
    if (!m_controller)
        return in;
    const BrowseController &c = *m_controller;
    in.draftScope = c.draftScopeId();
    const std::optional<TeamContext> &team = c.team();
    if (team)
        in.myName = team->me.displayName;
    in.isFavorite = c.favoriteIds().contains(business.id);
    const auto category = c.category(business.categoryId);
    if (category)
        in.categoryLabel = I18n::tr(category->name);
    if (const auto area = c.area(business.areaId))
        in.areaName = area->name;
    if (team && business.lastCalledBy)
        in.lastCallerName = team->nameOf(*business.lastCalledBy);
    in.script = c.scriptFor(business.categoryId);
    in.teamTags = c.tags();
    if (c.inSession()) {
        in.sessionLabel = c.sessionLabel();
        in.sessionProgress = double(c.sessionIndex() + 1) / double(c.sessionLength());
    }
    in.categoryIcon = ::categoryIcon(category ? category->name : QString(), category ? category->section : QString()).glyph();
    QPointer<BrowseController> controller = m_controller;
    const QString id = business.id;
    in.onToggleFavorite = [controller, id] {
        if (controller)
            controller->requestToggleFavorite(id);
    };
    return in;
}

BusinessCardActions BrowsePageModel::cardActions(const Business &business)
{
    BusinessCardActions a;
    if (!m_controller)
        return a;
    QPointer<BrowseController> c = m_controller;
    QPointer<BrowsePageModel> page(this);
    const QString id = business.id;

    // The management sheet needs the team: without one the card offers no entry.
    if (m_controller->team())
        a.manage = [page, id] { return manageOf(page, id); };
    a.setStatus = [c, id](LeadStatus status) { return setStatusOf(c, id, status); };
    a.updateStatus = [c, id](StatusEdit edit) { return updateStatusOf(c, id, std::move(edit)); };
    a.logCall = [c, id] { return logCallOf(c, id); };
    a.setCallOutcome = [c](QString callLogId, CallOutcome outcome, std::optional<QString> note) {
        return setCallOutcomeOf(c, std::move(callLogId), outcome, std::move(note));
    };
    a.history = [c, id] { return historyOf(c, id); };
    a.toggleTag = [c, id](QString tagId) { return toggleTagOf(c, id, std::move(tagId)); };
    a.createTag = [c, id](QString name, QString color) { return createTagOf(c, id, std::move(name), std::move(color)); };
    a.report = [c, page, id](ReportKind kind, std::optional<QString> note) {
        return reportOf(c, page, id, kind, std::move(note));
    };
    a.doNotCall = [c, page, id](std::optional<QString> note) {
        return removeOf(c, page, id, &BrowseController::doNotCall, std::move(note));
    };
    if (m_controller->isAppAdmin())
        a.erase = [c, page, id](std::optional<QString> note) { return eraseOf(c, page, id, std::move(note)); };
    if (m_controller->inSession()) {
        a.next = [page] {
            if (page)
                emit page->sessionStepped(page->nextInSession());
        };
        a.stop = [c] {
            if (c)
                c->stopSession();
        };
    }
    a.close = [page] {
        if (page)
            page->clearSelection();
    };
    // The place lookups need a maps key; without one the card offers no Google box.
    if (!AppConfig::mapsKey().isEmpty()) {
        if (!m_places)
            m_places = new GooglePlaces(this);
        QPointer<GooglePlaces> places = m_places;
        a.googleDetails = [c, places, id] { return googleDetailsOf(c, places, id); };
    }
    a.select = [page](QString other) {
        if (page)
            page->select(other);
    };

    BackendClient *client = m_controller->repository().backendClient();
    if (!client)
        return a;
    a.gemiForBusiness = [client, id] {
        return holdingRepository(GemiRepository(client), nullptr, [id](const GemiRepository &r) { return r.forBusiness(id); });
    };
    a.gemiSuggestions = [client, id] {
        return holdingRepository(GemiRepository(client), nullptr, [id](const GemiRepository &r) { return r.suggestions(id); });
    };
    a.gemiDecide = [client, id](qint64 arGemi, bool accept) {
        return holdingRepository(GemiRepository(client), nullptr,
                                 [id, arGemi, accept](const GemiRepository &r) { return r.decide(id, arGemi, accept); });
    };
    a.publicMoney = [client, id] {
        return holdingRepository(PublicMoneyRepository(client), nullptr,
                                 [id](const PublicMoneyRepository &r) { return r.forBusiness(id); });
    };
    const auto checks = [client](auto call) {
        auto http = std::make_shared<HttpClient>();
        return holdingRepository(ChecksRepository(client, http.get()), http, std::move(call));
    };
    a.sanctions = [checks](QString name) { return checks([name](const ChecksRepository &r) { return r.sanctions(name); }); };
    a.debtor = [checks, id] { return checks([id](const ChecksRepository &r) { return r.debtor(id); }); };
    a.vies = [checks, id] { return checks([id](const ChecksRepository &r) { return r.vies(id); }); };
    // The industry file is one file the maker publishes on its own API host (the build's), the same
    // for every backend a session may be pointed at.
    const QUrl statsUrl = CompanyInsightsRepository::defaultStatsUrl();
    const auto insights = [client, statsUrl](auto call) {
        auto http = std::make_shared<HttpClient>();
        return holdingRepository(CompanyInsightsRepository(client, http.get(), statsUrl), http, std::move(call));
    };
    a.financials = [insights, id] { return insights([id](const CompanyInsightsRepository &r) { return r.financials(id); }); };
    a.industry = [insights](QString division) {
        return insights([division](const CompanyInsightsRepository &r) { return r.industry(division); });
    };
    a.sameAddress = [insights, id] { return insights([id](const CompanyInsightsRepository &r) { return r.sameAddress(id); }); };
    a.similar = [insights, id] { return insights([id](const CompanyInsightsRepository &r) { return r.similar(id); }); };
    return a;
}

void BrowsePageModel::syncCard()
{
    const auto business = m_controller && shown().selectedId ? m_controller->byId(shown().selectedId) : std::nullopt;
    if (!business) {
        m_card->clear();
        return;
    }
    m_controller->syncSession(business->id);
    m_card->setCard(cardInputs(*business), cardActions(*business));
}
