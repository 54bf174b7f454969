#include "browse_page_model.h"

#include "ai_config.h"
#include "ai_errors.h"
#include "browse_controller.h"
#include "connection.h"
#include "category_icons.h"
#include "config.h"
#include "google_tiles.h"
#include "filter_chips_model.h"
#include "filter_panel_model.h"
#include "format.h"
#include "i18n.h"
#include "lead_status.h"
#include "search_box_model.h"

#include <algorithm>

// ---- BusinessListModel ----

BusinessListModel::BusinessListModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(I18n::notifier(), &I18nNotifier::langChanged, this, &BusinessListModel::retranslate);
}

QList<Business> BusinessListModel::sorted(QList<Business> businesses)
{
    // QString's operator< compares UTF-16 code units: upper case before lower, Latin before Greek.
    std::stable_sort(businesses.begin(), businesses.end(),
                     [](const Business &a, const Business &b) { return a.name < b.name; });
    return businesses;
}

void BusinessListModel::setBusinesses(const QList<Business> &businesses, const BrowseController *controller)
{
    if (!controller) {
        setBusinesses(businesses, {}, {});
        return;
    }
    // The lookups outlive this call (a change of language asks again): they must not outlive the controller.
    const QPointer<const BrowseController> held(controller);
    setBusinesses(businesses, [held](const QString &id) { return held ? held->categoryName(id) : QString(); },
                  [held](const QString &id) { return held ? held->areaName(id) : QString(); });
}

void BusinessListModel::setBusinesses(const QList<Business> &businesses, const NameOf &categoryName, const NameOf &areaName)
{
    beginResetModel();
    const int before = int(m_rows.size());
    m_categoryName = categoryName;
    m_areaName = areaName;
    m_rows = sorted(businesses);
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    for (const Business &b : std::as_const(m_rows))
        m_shown.append(shownRow(b));
    endResetModel();
    if (before != m_rows.size())
        emit countChanged();
}

BusinessListModel::Row BusinessListModel::shownRow(const Business &b) const
{
    Row row;
    QStringList parts;
    const QString category = m_categoryName ? m_categoryName(b.categoryId) : QString();
    const QString area = m_areaName ? m_areaName(b.areaId) : QString();
    if (!category.isEmpty())
        parts << category;
    if (!area.isEmpty())
        parts << area;
    row.subtitle = parts.join(QStringLiteral(" · "));
    row.phone = b.hasPhone() ? b.dialPhone().value_or(QString()) : QString();
    if (b.callbackDate)
        row.callback = I18n::trf(QStringLiteral("Επανάκληση {0}"), {formatDate(*b.callbackDate)});
    row.isNew = b.isNew();
    return row;
}

void BusinessListModel::retranslate()
{
    if (m_rows.isEmpty())
        return;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row row = shownRow(m_rows.at(i));
        m_shown[i].subtitle = std::move(row.subtitle);
        m_shown[i].callback = std::move(row.callback);
    }
    emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SubtitleRole, CallbackRole});
}

int BusinessListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BusinessListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Business &b = m_rows.at(index.row());
    const Row &row = m_shown.at(index.row());
    switch (role) {
    case IdRole: return b.id;
    case NameRole: return b.name;
    case StatusRole: return LeadStatuses::key(b.status);
    case IsNewRole: return row.isNew;
    case SubtitleRole: return row.subtitle;
    case PhoneRole: return row.phone;
    case CallbackRole: return row.callback;
    case LatRole: return b.lat;
    case LngRole: return b.lng;
    default: return {};
    }
}

QHash<int, QByteArray> BusinessListModel::roleNames() const
{
    return {{IdRole, "businessId"}, {NameRole, "name"}, {StatusRole, "status"}, {IsNewRole, "isNew"},
            {SubtitleRole, "subtitle"}, {PhoneRole, "phone"}, {CallbackRole, "callback"},
            {LatRole, "lat"}, {LngRole, "lng"}};
}

// ---- BrowsePageModel ----

BrowsePageModel::BrowsePageModel(QObject *parent)
    : QObject(parent), m_searchBox(new SearchBoxModel(this)), m_chips(new FilterChipsModel(this)),
      m_panel(new FilterPanelModel(this)), m_list(new BusinessListModel(this)), m_card(new BusinessCardModel(this)),
      m_aiConfig(&AiConfig::instance())
{
    // One tile client per page, so its sessions live as long as the page; without a maps key
    // there is none, the menu offers OpenStreetMap only and nothing goes to Google.
    if (!AppConfig::mapsKey().isEmpty())
        m_tiles = new GoogleTiles(this);
    connect(this, &BrowsePageModel::cardChanged, this, &BrowsePageModel::syncCard);
    m_searchBox->setAsk([this](QString phrase) { return askAi(std::move(phrase)); },
                        [this] { return AiService(*m_aiConfig, m_aiFactory).canSearch(); });
    connect(&AiConfig::instance(), &AiConfig::changed, m_searchBox, &SearchBoxModel::askAvailabilityChanged);
    m_chips->setHandler([this](const Filters &f) { go(f); });
    m_panel->setHandler([this](const Filters &f) { go(f); });
}

QObject *BrowsePageModel::tiles() const { return m_tiles; }

BrowsePageModel::~BrowsePageModel()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

QObject *BrowsePageModel::controllerObject() const
{
    return m_controller.data();
}

void BrowsePageModel::setController(QObject *object)
{
    auto *controller = qobject_cast<BrowseController *>(object);
    if (controller == m_controller)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_controller = controller;
    if (m_controller) {
        m_connections << connect(m_controller, &BrowseController::changed, this, [this] {
            syncReference();
            syncCategoryIcons();
            emit controllerStateChanged();
            emit cardChanged();
        });
        m_connections << connect(m_controller, &BrowseController::resultsChanged, this, [this] {
            syncResults();
            emit cardChanged();
        });
        QPointer<BrowseController> c = m_controller;
        m_searchBox->setSearch([c](QString text) -> QCoro::Task<QList<QJsonObject>> {
            if (!c)
                co_return QList<QJsonObject>{};
            co_return co_await c->search(std::move(text));
        });
        bindController();
    }
    syncCategoryIcons();
    emit controllerChanged();
}

void BrowsePageModel::bindController()
{
    if (!m_controller || !m_hasLocation)
        return;
    if (m_controller->needsInit())
        m_controller->init(Filters(shown()));
    else
        m_controller->setFilters(Filters(shown()));
    syncReference();
    syncResults();
    emit controllerStateChanged();
    emit cardChanged();
}

void BrowsePageModel::setLocation(const QString &location)
{
    if (m_hasLocation && location == m_location)
        return;
    const Filters old = m_filters;
    const bool first = !m_hasLocation;
    m_location = location;
    m_hasLocation = true;
    m_filters = FilterEditor::parseLocation(location);
    // The router delivers the page's own locations in order; one from elsewhere clears the list.
    const QString arrived = m_filters.toLocation();
    const qsizetype at = m_pending.indexOf(arrived);
    if (at < 0)
        m_pending.clear();
    else
        m_pending.remove(0, at + 1);
    if (m_pending.isEmpty())
        m_pendingFilters.reset();
    emit locationChanged();
    syncShown();
    if (first) {
        bindController();
        return;
    }
    if (m_controller)
        m_controller->setFilters(Filters(m_filters));
    const bool added = std::any_of(m_filters.areaIds.cbegin(), m_filters.areaIds.cend(),
                                   [&](const QString &id) { return !old.areaIds.contains(id); });
    if (added)
        emit areasAdded(m_filters.areaIds);
}

const Filters &BrowsePageModel::shown() const
{
    return m_pendingFilters ? *m_pendingFilters : m_filters;
}

void BrowsePageModel::go(const Filters &filters)
{
    m_pendingFilters = filters;
    const QString location = filters.toLocation();
    m_pending.append(location);
    syncShown();
    if (m_controller)
        m_controller->setFilters(Filters(filters));
    emit navigate(location);
}

QCoro::Task<std::optional<QString>> BrowsePageModel::askAi(QString phrase)
{
    QPointer<BrowsePageModel> self(this);
    AiService assistant(*m_aiConfig, m_aiFactory);
    if (!assistant.canSearch()) {
        emit aiSetupRequested();
        co_return I18n::tr(QStringLiteral("Η AI δεν έχει ρυθμιστεί"));
    }
    const Filters current = shown();
    try {
        const QList<Area> areas = m_controller ? m_controller->areas() : QList<Area>();
        const QList<BusinessCategory> categories = m_controller ? m_controller->visibleCategories() : QList<BusinessCategory>();
        Filters found = co_await assistant.searchFilters(phrase, areas, categories, current);
        if (!self)
            co_return std::nullopt;
        if (found.activeCount() == 0)
            co_return I18n::tr(QStringLiteral("Η AI δεν βρήκε φίλτρα σε αυτή τη φράση. Δοκίμασε π.χ. «φούρνοι στο Χαλάνδρι»."));
        // The assistant never switches between map and list.
        found.view = current.view;
        go(found);
        co_return std::nullopt;
    } catch (...) {
        co_return I18n::trf(QStringLiteral("Η AI δεν απάντησε: {0}"), {aiFailureText(std::current_exception())});
    }
}

void BrowsePageModel::goLocation(const QString &location)
{
    go(FilterEditor::parseLocation(location));
}

void BrowsePageModel::select(const QString &id)
{
    go(shown().copyWith({.selectedId = id}));
}

void BrowsePageModel::clearSelection()
{
    go(shown().copyWith({}, true));
}

void BrowsePageModel::setView(bool list)
{
    const ViewMode view = list ? ViewMode::list : ViewMode::map;
    if (shown().view != view)
        go(shown().copyWith({.view = view}));
}

void BrowsePageModel::showBusiness(const QString &id)
{
    go(shown().copyWith({.view = ViewMode::map, .selectedId = id}));
}

void BrowsePageModel::goArea(const QString &id)
{
    const Filters &f = shown();
    if (!f.areaIds.isEmpty() && !f.areaIds.contains(id)) {
        go(f.copyWith({.areaIds = QStringList{id}, .view = ViewMode::map}, true));
        return;
    }
    if (f.view == ViewMode::list)
        go(f.copyWith({.view = ViewMode::map}));
}

QVariantList BrowsePageModel::areaCentres(const QStringList &ids) const
{
    QVariantList centres;
    if (!m_controller)
        return centres;
    for (const Area &a : m_controller->areas())
        if (ids.contains(a.id))
            centres.append(QVariantMap{{QStringLiteral("lat"), a.centerLat}, {QStringLiteral("lng"), a.centerLng}});
    return centres;
}

void BrowsePageModel::startSessionFromList()
{
    if (!m_controller)
        return;
    const QList<Business> rows = BusinessListModel::sorted(m_controller->businesses());
    if (rows.isEmpty())
        return;
    QList<SessionEntry> entries;
    entries.reserve(rows.size());
    for (const Business &b : rows)
        entries.append({b.id, b.lat, b.lng});
    m_controller->startSession(entries, 0);
    go(shown().copyWith({.selectedId = rows.first().id}));
}

QVariantMap BrowsePageModel::nextInSession()
{
    if (!m_controller)
        return {};
    const auto next = m_controller->nextInSession();
    if (!next) {
        clearSelection();
        return {};
    }
    return {{QStringLiteral("id"), next->id}, {QStringLiteral("lat"), next->lat}, {QStringLiteral("lng"), next->lng}};
}

void BrowsePageModel::retryStart()
{
    if (m_controller)
        m_controller->init(Filters(shown()));
}

double BrowsePageModel::cardWidthFor(double wanted, double windowWidth)
{
    return std::clamp(wanted, kMinCard, std::max(kMinCard, windowWidth - 420));
}

QString BrowsePageModel::connectionLabel() const
{
    const auto online = m_controller ? m_controller->online() : std::nullopt;
    if (!online)
        return I18n::tr(QStringLiteral("Έλεγχος σύνδεσης"));
    return *online ? I18n::tr(QStringLiteral("Συνδεδεμένο")) : I18n::tr(QStringLiteral("Ο διακομιστής δεν απαντά"));
}

QColor BrowsePageModel::connectionDot() const
{
    const auto online = m_controller ? m_controller->online() : std::nullopt;
    if (!online)
        return {}; // the view uses the muted text colour
    return *online ? QColor(0x22, 0xC5, 0x5E) : QColor(0xEF, 0x44, 0x44);
}

bool BrowsePageModel::connectionActive() const
{
    const auto online = m_controller ? m_controller->online() : std::nullopt;
    return online.has_value() && !*online;
}

QString BrowsePageModel::favoritesLabel() const
{
    const qsizetype n = m_controller ? m_controller->favoriteIds().size() : 0;
    const QString label = I18n::tr(QStringLiteral("Αγαπημένα"));
    return n == 0 ? label : I18n::trf(QStringLiteral("{0} ({1})"), {label, QString::number(n)});
}

bool BrowsePageModel::hasFavorites() const
{
    return m_controller && !m_controller->favoriteIds().isEmpty();
}

QVariantMap BrowsePageModel::card() const
{
    if (!m_controller || !shown().selectedId)
        return {};
    const auto b = m_controller->byId(shown().selectedId);
    return b ? BrowseController::toVariant(*b) : QVariantMap{};
}

QString BrowsePageModel::cardCategory() const
{
    const QVariantMap c = card();
    return m_controller && !c.isEmpty() ? m_controller->categoryName(c.value(QStringLiteral("categoryId")).toString()) : QString();
}

QString BrowsePageModel::cardArea() const
{
    const QVariantMap c = card();
    return m_controller && !c.isEmpty() ? m_controller->areaName(c.value(QStringLiteral("areaId")).toString()) : QString();
}

void BrowsePageModel::syncReference()
{
    if (!m_controller)
        return;
    const QList<BusinessCategory> categories = m_controller->visibleCategories();
    for (FilterEditor *editor : {static_cast<FilterEditor *>(m_chips), static_cast<FilterEditor *>(m_panel)}) {
        if (editor->categories().size() != categories.size() || editor->areas().size() != m_controller->areas().size()) {
            editor->setCategories(categories);
            editor->setAreas(m_controller->areas());
        }
    }
    if (m_searchBox)
        m_searchBox->setAreas(m_controller->areas());
    m_panel->setTotal(m_controller->total());
    m_panel->setMyAreaCount(int(m_controller->myAreaIds().size()));
    m_panel->setTags(m_controller->tags());
}

void BrowsePageModel::syncResults()
{
    if (!m_controller)
        return;
    if (m_list->rows().size() == m_controller->businesses().size()) {
        const QList<Business> expected = BusinessListModel::sorted(m_controller->businesses());
        const bool same = std::equal(m_list->rows().cbegin(), m_list->rows().cend(), expected.cbegin(),
                                     [](const Business &a, const Business &b) {
                                         return a.id == b.id && a.status == b.status && a.name == b.name
                                             && a.callbackDate == b.callbackDate
                                             && a.correctedPhone == b.correctedPhone;
                                     });
        if (same)
            return;
    }
    m_list->setBusinesses(m_controller->businesses(), m_controller);
}

void BrowsePageModel::syncShown()
{
    m_chips->setFilters(shown());
    m_panel->setFilters(shown());
    emit shownChanged();
    emit cardChanged();
}

QString BrowsePageModel::categoryIcon(const QString &categoryId) const
{
    const auto known = m_icons.constFind(categoryId);
    if (known != m_icons.cend())
        return *known;
    const auto category = m_controller ? m_controller->category(categoryId) : std::nullopt;
    if (!category)
        return ::categoryIcon({}, {}).glyph();
    const QString glyph = ::categoryIcon(category->name, category->section).glyph();
    m_icons.insert(categoryId, glyph);
    return glyph;
}

void BrowsePageModel::syncCategoryIcons()
{
    QStringList ids;
    if (m_controller) {
        for (const BusinessCategory &category : m_controller->categories())
            ids.append(category.id);
    }
    if (ids == m_iconCategories)
        return;
    m_iconCategories = std::move(ids);
    m_icons.clear();
    emit categoryIconsChanged();
}

QString BrowsePageModel::baseMapLabel(const QString &name)
{
    const auto map = BaseMaps::fromName(name);
    return map ? BaseMaps::label(*map) : QString();
}

void BrowsePageModel::requestFavorites()
{
    m_favorites.clear();
    m_favoritesError.clear();
    m_favoritesLoading = true;
    emit favoritesChanged();
    loadFavorites(++m_favoritesGeneration);
}

QCoro::Task<void> BrowsePageModel::loadFavorites(int generation)
{
    QPointer<BrowsePageModel> self(this);
    QPointer<BrowseController> controller = m_controller;
    QVariantList rows;
    QString failure;
    if (controller) {
        try {
            const QList<Business> businesses = co_await controller->favorites();
            if (!self)
                co_return;
            for (const Business &b : businesses)
                rows.append(QVariantMap{{QStringLiteral("id"), b.id}, {QStringLiteral("name"), b.name},
                                        {QStringLiteral("lat"), b.lat}, {QStringLiteral("lng"), b.lng},
                                        {QStringLiteral("areaName"), controller ? controller->areaName(b.areaId) : QString()}});
        } catch (const std::exception &e) {
            failure = connectionMessage(e);
        }
    }
    if (!self || generation != m_favoritesGeneration)
        co_return;
    m_favorites = rows;
    m_favoritesError = failure;
    m_favoritesLoading = false;
    emit favoritesChanged();
}
