#pragma once

#include "browse_controller.h"
#include "filter_chips_model.h"
#include "filter_panel_model.h"
#include "filters.h"
#include "search_box_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <functional>

/**
 * Feeds the filter panel, the chip bar and the search box from the browse controller (filters,
 * visible categories, areas, tags, the total, the user's areas, the search) and hands their edits
 * on as one new filters value. It does not apply the edits: the owner (the browse page) stores
 * them, moves the location and passes them to the controller.
 */
class BrowseFilterLink : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BrowseController *controller READ controller WRITE setController NOTIFY linksChanged)
    Q_PROPERTY(FilterPanelModel *panel READ panel WRITE setPanel NOTIFY linksChanged)
    Q_PROPERTY(FilterChipsModel *chips READ chips WRITE setChips NOTIFY linksChanged)
    Q_PROPERTY(SearchBoxModel *searchBox READ searchBox WRITE setSearchBox NOTIFY linksChanged)
public:
    using Handler = std::function<void(const Filters &)>;

    explicit BrowseFilterLink(QObject *parent = nullptr);

    [[nodiscard]] BrowseController *controller() const { return m_controller; }
    void setController(BrowseController *controller);
    [[nodiscard]] FilterPanelModel *panel() const { return m_panel; }
    void setPanel(FilterPanelModel *panel);
    [[nodiscard]] FilterChipsModel *chips() const { return m_chips; }
    void setChips(FilterChipsModel *chips);
    [[nodiscard]] SearchBoxModel *searchBox() const { return m_searchBox; }
    void setSearchBox(SearchBoxModel *searchBox);
    /** Receives every edit of the panel and the chips. */
    void setHandler(Handler handler) { m_handler = std::move(handler); }

signals:
    void linksChanged();
    /** A new filters value from an edit: its location and its query keys (BrowseController.setFilters). */
    void edited(const QString &location, const QVariantMap &query);

private:
    void refresh();
    void pass(const Filters &filters);

    QPointer<BrowseController> m_controller;
    QPointer<FilterPanelModel> m_panel;
    QPointer<FilterChipsModel> m_chips;
    QPointer<SearchBoxModel> m_searchBox;
    QMetaObject::Connection m_changes;
    Handler m_handler;
};
