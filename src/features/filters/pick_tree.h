#pragma once

#include "models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

/** One choice of a searchable multi-select: areas, categories and the like. */
struct PickItem
{
    QString id;
    QString label;
    QString group;
    std::optional<QString> parentId{};

    friend bool operator==(const PickItem &, const PickItem &) = default;
};

namespace PickItems {
/** Category id, translated name, translated section. */
[[nodiscard]] QList<PickItem> fromCategories(const QList<BusinessCategory> &categories);
/** Area id, name as stored, region, parent id. */
[[nodiscard]] QList<PickItem> fromAreas(const QList<Area> &areas);
} // namespace PickItems

/**
 * The items nested one level deep: an item whose parent is among the items is listed under it.
 * Selection rules over it keep a parent and its children consistent.
 */
class PickTree
{
public:
    explicit PickTree(const QList<PickItem> &items);

    /** Later items with the same id replace earlier ones. */
    QHash<QString, PickItem> byId;
    /** Each parent's children, sorted by label (code units). Parents not among the items have none. */
    QHash<QString, QList<PickItem>> children;

    /** True, false, or none for a partly selected parent. */
    [[nodiscard]] std::optional<bool> state(const QStringList &selected, const QString &id) const;
    /** A new selection with the id switched, its children and parent kept consistent. */
    [[nodiscard]] QStringList toggle(const QStringList &selected, const QString &id) const;
    /** Whether the item is listed under a parent rather than on its own. */
    [[nodiscard]] bool isChild(const PickItem &item) const { return item.parentId && byId.contains(*item.parentId); }
};

/** One row of the picker's list: a group header or an item. */
struct PickRow
{
    enum class Kind { header, item };
    Kind kind = Kind::item;
    /** The group text of a header; the item's index into the items otherwise. */
    QString group;
    int item = -1;
    bool child = false;
};

/**
 * The items with their folded texts, so that filtering by a query folds only the query. Rebuilt
 * whenever the items change.
 */
class PickIndex
{
public:
    explicit PickIndex(QList<PickItem> items = {});

    [[nodiscard]] const QList<PickItem> &items() const { return m_items; }
    [[nodiscard]] const PickTree &tree() const { return m_tree; }

    /** Headers and items for a query (as typed) and the unfolded parents. */
    [[nodiscard]] QList<PickRow> rows(const QString &query, const QSet<QString> &expanded) const;
    /** The selected items that get a chip: those not stood for by a selected parent, in list order. */
    [[nodiscard]] QList<int> chips(const QStringList &selected) const;
    /** The ids of every item of the group, in list order. */
    [[nodiscard]] QStringList groupIds(const QString &group) const;
    /** A new selection: without the group's ids when all were selected, else with all of them. */
    [[nodiscard]] QStringList toggleGroup(const QStringList &selected, const QString &group) const;

private:
    [[nodiscard]] bool hits(int index, const QString &foldedQuery) const;

    QList<PickItem> m_items;
    PickTree m_tree;
    QStringList m_foldedLabels;
    QStringList m_foldedGroups;
    QHash<QString, int> m_indexById; // the last item with each id
};
