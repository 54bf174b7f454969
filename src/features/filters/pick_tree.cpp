/*
 * Builds a one-level tree and a search index over a flat list of items, and computes new
 * selections from old ones. PickIndex owns the items, builds the tree from them and keeps folded
 * texts at the same positions, so the rows and chips it returns are positions in that one list.
 * Selections are plain id lists passed in by the caller; each toggle returns a changed copy.
 */
#include "pick_tree.h"

#include "i18n.h"
#include "text_fold.h"

#include <algorithm>

namespace PickItems {

QList<PickItem> fromCategories(const QList<BusinessCategory> &categories)
{
    QList<PickItem> items;
    items.reserve(categories.size());
    // Name and section are translated here, so the items keep the language they were built in and
    // must be built again after it changes.
    for (const BusinessCategory &c : categories)
        items.append({c.id, I18n::tr(c.name), I18n::tr(c.section)});
    return items;
}

QList<PickItem> fromAreas(const QList<Area> &areas)
{
    QList<PickItem> items;
    items.reserve(areas.size());
    for (const Area &a : areas)
        items.append({a.id, a.name, a.region, a.parentId});
    return items;
}

} // namespace PickItems

PickTree::PickTree(const QList<PickItem> &items)
{
    for (const PickItem &item : items)
        byId.insert(item.id, item);
    // A second pass, because a parent may come after its child in the list; byId has to be
    // complete before parents are looked up.
    for (const PickItem &item : items) {
        if (item.parentId && byId.contains(*item.parentId))
            children[*item.parentId].append(item);
    }
    // The stable sort keeps children with equal labels in list order.
    for (QList<PickItem> &list : children)
        std::stable_sort(list.begin(), list.end(), [](const PickItem &a, const PickItem &b) { return a.label < b.label; });
}

std::optional<bool> PickTree::state(const QStringList &selected, const QString &id) const
{
    const auto entry = children.constFind(id);
    if (entry == children.cend() || entry->isEmpty())
        return selected.contains(id);
    // For a parent P with children A and B: {P, A, B} gives true, an empty selection false, and
    // {P}, {A} or even {A, B} without P gives none.
    const qsizetype chosen = std::count_if(entry->cbegin(), entry->cend(),
                                           [&](const PickItem &child) { return selected.contains(child.id); });
    const bool self = selected.contains(id);
    if (self && chosen == entry->size())
        return true;
    if (chosen > 0 || self)
        return std::nullopt;
    return false;
}

QStringList PickTree::toggle(const QStringList &selected, const QString &id) const
{
    QStringList copy = selected;
    const auto add = [&copy](const QString &value) {
        if (!copy.contains(value))
            copy.append(value);
    };
    const auto entry = children.constFind(id);
    if (entry != children.cend() && !entry->isEmpty()) {
        // Only a fully selected parent is cleared. An empty optional does not equal true, so a
        // partly selected parent is completed first and cleared by the next toggle.
        if (state(selected, id) == true) {
            copy.removeAll(id);
            for (const PickItem &child : *entry)
                copy.removeAll(child.id);
        } else {
            add(id);
            for (const PickItem &child : *entry)
                add(child.id);
        }
        return copy;
    }
    const auto item = byId.constFind(id);
    // An id that is not among the items counts as having no parent and is still switched on its
    // own.
    const std::optional<QString> parent = item == byId.cend() ? std::nullopt : item->parentId;
    // A selected parent stands for all its children, so it leaves together with any one of them:
    // {P, A, B} without A becomes {B}.
    if (copy.removeAll(id) > 0) {
        if (parent)
            copy.removeAll(*parent);
        return copy;
    }
    copy.append(id);
    if (parent) {
        // Selecting the last missing child selects the parent too: {A} with B added becomes {A, B,
        // P}. A parent that is not among the items has no entry here and is not added.
        const auto siblings = children.constFind(*parent);
        if (siblings != children.cend()
            && std::all_of(siblings->cbegin(), siblings->cend(), [&](const PickItem &c) { return copy.contains(c.id); }))
            add(*parent);
    }
    return copy;
}

// The tree is built from m_items because the parameter has already been moved from. This relies on
// m_items being declared before m_tree.
PickIndex::PickIndex(QList<PickItem> items)
    : m_items(std::move(items))
    , m_tree(m_items)
{
    m_foldedLabels.reserve(m_items.size());
    m_foldedGroups.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        m_foldedLabels.append(foldGreek(m_items[i].label));
        m_foldedGroups.append(foldGreek(m_items[i].group));
        m_indexById.insert(m_items[i].id, int(i));
    }
}

bool PickIndex::hits(int index, const QString &foldedQuery) const
{
    return foldedQuery.isEmpty() || m_foldedLabels[index].contains(foldedQuery)
        || m_foldedGroups[index].contains(foldedQuery);
}

// Walks the top-level items in list order, collects the rows of each group in a bucket, then joins
// the buckets under headers sorted by group text. Items inside a group keep the list order.
QList<PickRow> PickIndex::rows(const QString &query, const QSet<QString> &expanded) const
{
    const QString folded = foldGreek(query.trimmed());
    QStringList groups;
    QHash<QString, QList<PickRow>> buckets;
    const QList<PickItem> noChildren;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const PickItem &item = m_items[i];
        if (m_tree.isChild(item))
            continue;
        const auto entry = m_tree.children.constFind(item.id);
        const QList<PickItem> &kids = entry == m_tree.children.cend() ? noChildren : *entry;
        const bool selfHit = hits(int(i), folded);
        QList<int> hitKids;
        // Without a query each item hits by itself, so matching children need not be gathered.
        if (!folded.isEmpty()) {
            for (const PickItem &kid : kids) {
                const int k = m_indexById.value(kid.id);
                if (hits(k, folded))
                    hitKids.append(k);
            }
        }
        // A parent that does not match stays when one of its children does, so that the child has
        // a row to be listed under.
        if (!selfHit && hitKids.isEmpty())
            continue;
        auto bucket = buckets.find(item.group);
        if (bucket == buckets.end()) {
            groups.append(item.group);
            bucket = buckets.insert(item.group, {});
        }
        bucket->append({PickRow::Kind::item, item.group, int(i), false});
        // An expanded parent lists all its children, matching or not. A collapsed one lists only
        // the matching children, and only if it does not match itself.
        if (expanded.contains(item.id)) {
            for (const PickItem &kid : kids)
                bucket->append({PickRow::Kind::item, item.group, m_indexById.value(kid.id), true});
        } else if (!selfHit) {
            // The children go into the parent's bucket, so they appear under the parent's group
            // even if their own differs.
            for (int k : hitKids)
                bucket->append({PickRow::Kind::item, item.group, k, true});
        }
    }
    std::sort(groups.begin(), groups.end());
    QList<PickRow> rows;
    for (const QString &group : groups) {
        rows.append({PickRow::Kind::header, group, -1, false});
        rows.append(buckets.value(group));
    }
    return rows;
}

QList<int> PickIndex::chips(const QStringList &selected) const
{
    QList<int> result;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const PickItem &item = m_items[i];
        if (selected.contains(item.id) && (!item.parentId || !selected.contains(*item.parentId)))
            result.append(int(i));
    }
    return result;
}

QStringList PickIndex::groupIds(const QString &group) const
{
    QStringList ids;
    for (const PickItem &item : m_items) {
        if (item.group == group)
            ids.append(item.id);
    }
    return ids;
}

QStringList PickIndex::toggleGroup(const QStringList &selected, const QString &group) const
{
    const QStringList ids = groupIds(group);
    // For a group without items this is true and the loop does nothing, so the selection comes
    // back unchanged. With two of three ids selected it is false and the third is appended.
    const bool all = std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return selected.contains(id); });
    QStringList copy = selected;
    for (const QString &id : ids) {
        if (all)
            copy.removeAll(id);
        else if (!copy.contains(id))
            copy.append(id);
    }
    return copy;
}
