/*
 * Presents a PickIndex as a flat list model whose rows depend on the query and the expanded ids,
 * while check states depend on the selection. New items, a new query or an expand toggle rebuild
 * the rows through a model reset; a new selection only refreshes the check roles. Toggles compute
 * a full new selection and emit it, and nothing looks different until setSelected is called with
 * it.
 */
#include "search_picker_model.h"

#include <algorithm>

namespace {

// An empty optional is the tree's answer for a partly selected parent.
Qt::CheckState checkState(std::optional<bool> state)
{
    if (!state)
        return Qt::PartiallyChecked;
    return *state ? Qt::Checked : Qt::Unchecked;
}

} // namespace

SearchPickerModel::SearchPickerModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int SearchPickerModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: nested children are ordinary rows, so no row has rows below it.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchPickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PickRow &row = m_rows[index.row()];
    const bool header = row.kind == PickRow::Kind::header;
    if (role == HeaderRole)
        return header;
    if (role == GroupRole)
        return row.group;
    // Headers are answered completely in this block, because their item index is -1 and must not
    // reach the lookup into the items below.
    if (header) {
        switch (role) {
        case TextRole:
            return row.group;
        case GroupSelectedRole:
        case GroupSizeRole:
        case CheckRole: {
            // Counts the whole group, including items hidden by the query or under a collapsed
            // parent. With five ids in the group and two selected, the size is 5, the selected
            // count 2 and the check state partial.
            const QStringList ids = m_index.groupIds(row.group);
            const qsizetype chosen =
                std::count_if(ids.cbegin(), ids.cend(), [this](const QString &id) { return m_selected.contains(id); });
            if (role == GroupSelectedRole)
                return int(chosen);
            if (role == GroupSizeRole)
                return int(ids.size());
            return int(chosen == 0 ? Qt::Unchecked : chosen == ids.size() ? Qt::Checked : Qt::PartiallyChecked);
        }
        default:
            return {};
        }
    }
    const PickItem &item = m_index.items()[row.item];
    // The number of children comes from the tree, so it does not change with the query or with
    // expanding.
    const auto kids = m_index.tree().children.constFind(item.id);
    const int childCount = kids == m_index.tree().children.cend() ? 0 : int(kids->size());
    switch (role) {
    case TextRole:
        return item.label;
    case ItemIdRole:
        return item.id;
    case CheckRole:
        return int(checkState(m_index.tree().state(m_selected, item.id)));
    case ParentRole:
        return childCount > 0;
    case ChildRole:
        return row.child;
    case ChildCountRole:
        return childCount;
    case ExpandedRole:
        return m_expanded.contains(item.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchPickerModel::roleNames() const
{
    // QML delegates bind to these names, and some differ from the enum: ParentRole is
    // "hasChildren" and ChildRole is "nested".
    return {{HeaderRole, "header"},         {TextRole, "text"},
            {ItemIdRole, "itemId"},         {GroupRole, "group"},
            {CheckRole, "check"},           {ParentRole, "hasChildren"},
            {ChildRole, "nested"},           {ChildCountRole, "childCount"},
            {ExpandedRole, "expanded"},     {GroupSelectedRole, "groupSelected"},
            {GroupSizeRole, "groupSize"}};
}

void SearchPickerModel::setItems(QList<PickItem> items)
{
    // Setting an equal list again must not reset the model, since a reset makes views rebuild
    // their rows.
    if (items == m_index.items())
        return;
    // The selection, the query and the expanded ids are kept and apply to the new items by id. The
    // chips are announced as well, because their labels and groups come from the items.
    m_index = PickIndex(std::move(items));
    emit itemsChanged();
    emit chipsChanged();
    rebuildRows();
}

QVariantList SearchPickerModel::itemMaps() const
{
    QVariantList list;
    for (const PickItem &item : m_index.items()) {
        list.append(QVariantMap{{QStringLiteral("id"), item.id},
                                {QStringLiteral("label"), item.label},
                                {QStringLiteral("group"), item.group},
                                {QStringLiteral("parentId"), item.parentId ? QVariant(*item.parentId) : QVariant()}});
    }
    return list;
}

void SearchPickerModel::setItemMaps(const QVariantList &maps)
{
    QList<PickItem> items;
    items.reserve(maps.size());
    for (const QVariant &value : maps) {
        const QVariantMap map = value.toMap();
        // A missing, invalid or empty parentId becomes an empty string here and then no parent, so
        // the maps made by itemMaps read back to the same items.
        const QString parent = map.value(QStringLiteral("parentId")).toString();
        items.append({map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("label")).toString(),
                      map.value(QStringLiteral("group")).toString(),
                      parent.isEmpty() ? std::nullopt : std::optional<QString>(parent)});
    }
    setItems(std::move(items));
}

void SearchPickerModel::setSelected(const QStringList &selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    emit selectedChanged();
    emit chipsChanged();
    // A selection adds, removes or moves no rows, so only the two roles that depend on it are
    // announced, without a reset. All rows are included, since one change can also affect a parent
    // and the group header. With no rows there is no valid range to report.
    if (!m_rows.isEmpty())
        emit dataChanged(this->index(0), this->index(int(m_rows.size()) - 1),
                         {CheckRole, GroupSelectedRole});
}

void SearchPickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    rebuildRows();
}

QVariantList SearchPickerModel::chips() const
{
    QVariantList list;
    for (int i : m_index.chips(m_selected)) {
        const PickItem &item = m_index.items()[i];
        list.append(QVariantMap{{QStringLiteral("id"), item.id}, {QStringLiteral("label"), item.label},
                                {QStringLiteral("group"), item.group}});
    }
    return list;
}

// Works from m_selected but leaves it alone. If the owner ignores the signal, the next toggle
// starts from the same selection again.
void SearchPickerModel::toggle(const QString &id)
{
    emit selectionEdited(m_index.tree().toggle(m_selected, id));
}

void SearchPickerModel::toggleGroup(const QString &group)
{
    emit selectionEdited(m_index.toggleGroup(m_selected, group));
}

void SearchPickerModel::toggleExpanded(const QString &id)
{
    // remove tells whether the id was there, so a failed removal means the parent was collapsed
    // and is now expanded.
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    rebuildRows();
}

void SearchPickerModel::rebuildRows()
{
    // The rows are computed before the reset begins, and m_rows is replaced only between the begin
    // and end calls, as Qt requires of a model.
    QList<PickRow> rows = m_index.rows(m_query, m_expanded);
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit rowsChanged();
}
