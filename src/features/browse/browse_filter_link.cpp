#include "browse_filter_link.h"

#include "browse_controller.h"
#include "filter_chips_model.h"
#include "filter_panel_model.h"
#include "search_box_model.h"

BrowseFilterLink::BrowseFilterLink(QObject *parent)
    : QObject(parent)
{
}

void BrowseFilterLink::setController(BrowseController *controller)
{
    if (controller == m_controller)
        return;
    disconnect(m_changes);
    m_controller = controller;
    if (controller)
        m_changes = connect(controller, &BrowseController::changed, this, &BrowseFilterLink::refresh);
    if (m_searchBox)
        setSearchBox(m_searchBox.data());
    refresh();
    emit linksChanged();
}

void BrowseFilterLink::setPanel(FilterPanelModel *panel)
{
    m_panel = panel;
    if (panel)
        panel->setHandler([this](const Filters &f) { pass(f); });
    refresh();
    emit linksChanged();
}

void BrowseFilterLink::setChips(FilterChipsModel *chips)
{
    m_chips = chips;
    if (chips)
        chips->setHandler([this](const Filters &f) { pass(f); });
    refresh();
    emit linksChanged();
}

void BrowseFilterLink::setSearchBox(SearchBoxModel *searchBox)
{
    m_searchBox = searchBox;
    if (searchBox) {
        searchBox->setSearch([controller = m_controller](QString text) -> QCoro::Task<QList<QJsonObject>> {
            if (!controller)
                co_return {};
            co_return co_await controller->search(std::move(text));
        });
    }
    refresh();
    emit linksChanged();
}

void BrowseFilterLink::refresh()
{
    if (!m_controller)
        return;
    const BrowseController &c = *m_controller;
    if (m_panel) {
        m_panel->setFilters(c.filters());
        m_panel->setCategories(c.visibleCategories());
        m_panel->setAreas(c.areas());
        m_panel->setTags(c.tags());
        m_panel->setTotal(c.total());
        m_panel->setMyAreaCount(int(c.myAreaIds().size()));
    }
    if (m_chips) {
        m_chips->setFilters(c.filters());
        m_chips->setCategories(c.visibleCategories());
        m_chips->setAreas(c.areas());
    }
    if (m_searchBox)
        m_searchBox->setAreas(c.areas());
}

void BrowseFilterLink::pass(const Filters &filters)
{
    if (m_handler)
        m_handler(filters);
    QVariantMap query;
    for (const auto &[key, value] : filters.toQuery())
        query.insert(key, value);
    emit edited(filters.toLocation(), query);
}
