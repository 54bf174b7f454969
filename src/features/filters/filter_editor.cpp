/*
 * Keeps the current filters and the category and area lists, and turns them into option maps for
 * the interface. An edit does not touch the stored filters: it builds a changed copy, which goes
 * to the handler and out through edited(). The copy takes effect here once setFilters() or
 * setLocation() brings it back. The setters compare before storing, so passing in an equal value
 * sends no signal.
 */
#include "filter_editor.h"

#include "i18n.h"
#include "pick_tree.h"

#include <QUrl>
#include <algorithm>
#include <QUrlQuery>

namespace {

QVariantList itemMaps(const QList<PickItem> &items)
{
    QVariantList list;
    list.reserve(items.size());
    for (const PickItem &item : items) {
        // An item without a parent carries an invalid QVariant, which keeps it distinct from one
        // whose parent id is an empty string.
        list.append(QVariantMap{{QStringLiteral("id"), item.id},
                                {QStringLiteral("label"), item.label},
                                {QStringLiteral("group"), item.group},
                                {QStringLiteral("parentId"), item.parentId ? QVariant(*item.parentId) : QVariant()}});
    }
    return list;
}

} // namespace

QVariantMap filterOption(const QString &key, const QString &label, bool selected)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("label"), label}, {QStringLiteral("selected"), selected}};
}

FilterEditor::FilterEditor(QObject *parent)
    : QObject(parent)
{
    // Labels are translated when the options are read, so a language change must announce both
    // groups although no data changed. With this as context, the connection ends with the editor.
    connect(I18n::notifier(), &I18nNotifier::langChanged, this, [this] {
        emit referenceChanged();
        emit filtersChanged();
    });
}

void FilterEditor::setFilters(const Filters &filters)
{
    // This stops an echo: when an edit comes back as a value already held, nothing is emitted.
    if (filters == m_filters)
        return;
    m_filters = filters;
    emit filtersChanged();
}

void FilterEditor::setLocation(const QString &location)
{
    setFilters(parseLocation(location));
}

Filters FilterEditor::parseLocation(const QString &location)
{
    // "/list?a=1" gives "a=1", a bare path such as "/list" gives an empty query, and "a=1" without
    // a leading slash is taken as the query itself.
    const qsizetype mark = location.indexOf(QLatin1Char('?'));
    const QUrlQuery query(mark < 0 ? (location.startsWith(QLatin1Char('/')) ? QString() : location)
                                   : location.mid(mark + 1));
    QMap<QString, QString> map;
    // A key that occurs twice keeps its last value, because insert() replaces the earlier one.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        map.insert(key, value);
    return Filters::fromQuery(map);
}

void FilterEditor::setCategories(const QList<BusinessCategory> &categories)
{
    // Only these three fields count as a change; a field added to the comparison's type must be
    // added here too if the interface shows it. Differing lengths or a different order also count
    // as a change.
    const auto same = [](const BusinessCategory &a, const BusinessCategory &b) {
        return a.id == b.id && a.name == b.name && a.section == b.section;
    };
    if (std::equal(categories.cbegin(), categories.cend(), m_categories.cbegin(), m_categories.cend(), same))
        return;
    m_categories = categories;
    emit referenceChanged();
}

void FilterEditor::setAreas(const QList<Area> &areas)
{
    // The parent is compared as well, because moving an area in the tree changes the items even
    // when its name stays the same.
    const auto same = [](const Area &a, const Area &b) {
        return a.id == b.id && a.name == b.name && a.region == b.region && a.parentId == b.parentId;
    };
    if (std::equal(areas.cbegin(), areas.cend(), m_areas.cbegin(), m_areas.cend(), same))
        return;
    m_areas = areas;
    emit referenceChanged();
}

QVariantList FilterEditor::categoryItems() const
{
    return itemMaps(PickItems::fromCategories(m_categories));
}

QVariantList FilterEditor::areaItems() const
{
    return itemMaps(PickItems::fromAreas(m_areas));
}

QVariantList FilterEditor::statusOptions() const
{
    QVariantList list;
    for (LeadStatus status : LeadStatuses::all()) {
        // The selected flag comes from the stored filters, so a toggled option shows its new state
        // only after the filters have been set.
        QVariantMap option = filterOption(LeadStatuses::key(status), LeadStatuses::label(status),
                                          m_filters.statuses.contains(status));
        option.insert(QStringLiteral("color"), LeadStatuses::color(status));
        option.insert(QStringLiteral("glyph"), LeadStatuses::icon(status).glyph());
        list.append(option);
    }
    return list;
}

QVariantList FilterEditor::callbackOptions() const
{
    QVariantList list;
    for (CallbackFilter value : CallbackFilters::all())
        list.append(filterOption(CallbackFilters::key(value), CallbackFilters::label(value),
                                 m_filters.callbacks.contains(value)));
    return list;
}

void FilterEditor::setCategoryIds(const QStringList &ids)
{
    // The given ids replace the whole selection, unlike the toggles, which flip a single entry.
    commit({.categoryIds = ids});
}

void FilterEditor::setAreaIds(const QStringList &ids)
{
    commit({.areaIds = ids});
}

void FilterEditor::toggleStatus(const QString &key)
{
    // An unknown key matches no status, so nothing is committed and no signal goes out.
    for (LeadStatus status : LeadStatuses::all()) {
        if (LeadStatuses::key(status) == key)
            commit({.statuses = toggled(m_filters.statuses, status)});
    }
}

void FilterEditor::toggleCallback(const QString &key)
{
    // A key that does not parse is ignored in the same way.
    if (const std::optional<CallbackFilter> value = CallbackFilters::parse(key))
        commit({.callbacks = toggled(m_filters.callbacks, *value)});
}

void FilterEditor::commit(const FilterChanges &changes)
{
    commitValue(m_filters.copyWith(changes));
}

void FilterEditor::commitValue(const Filters &value)
{
    // The handler is optional and runs before the signal. It gets the filters as a value, while
    // listeners of edited() get them as a location string.
    if (m_handler)
        m_handler(value);
    emit edited(value.toLocation());
}
