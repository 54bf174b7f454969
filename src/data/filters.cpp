#include "filters.h"

#include "i18n.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>

namespace {

QHash<QString, QStringList> &tree()
{
    static QHash<QString, QStringList> children;
    return children;
}

/** Split on ",", trim, drop empty pieces and repeats; order of appearance kept. */
QStringList pieces(const QMap<QString, QString> &query, const QString &key)
{
    QStringList result;
    for (const QString &piece : query.value(key).split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty() && !result.contains(trimmed))
            result.append(trimmed);
    }
    return result;
}

/** The enum values, in the enum's own order, whose key is among the pieces. */
template<typename T, typename KeyFn>
QList<T> pick(const QList<T> &all, const QStringList &pieces, KeyFn key)
{
    QList<T> chosen;
    for (const T &value : all) {
        if (pieces.contains(key(value)))
            chosen.append(value);
    }
    return chosen;
}

QString sortedJoined(QStringList list)
{
    std::sort(list.begin(), list.end()); // by UTF-16 code units
    return list.join(QLatin1Char(','));
}

template<typename T, typename KeyFn>
QStringList keys(const QList<T> &values, KeyFn key)
{
    QStringList list;
    for (const T &value : values)
        list.append(key(value));
    return list;
}

QJsonArray array(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

template<typename T>
bool sameSet(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return false;
    return std::all_of(a.begin(), a.end(), [&](const T &v) { return b.contains(v); });
}

} // namespace

namespace CallbackFilters {

QString key(CallbackFilter value)
{
    switch (value) {
    case CallbackFilter::today: return QStringLiteral("today");
    case CallbackFilter::overdue: return QStringLiteral("overdue");
    case CallbackFilter::appointments: return QStringLiteral("appointments");
    }
    return {};
}

std::optional<CallbackFilter> parse(const QString &text)
{
    for (CallbackFilter value : all()) {
        if (key(value) == text)
            return value;
    }
    return std::nullopt;
}

QString labelText(CallbackFilter value)
{
    switch (value) {
    case CallbackFilter::today: return QStringLiteral("Σήμερα");
    case CallbackFilter::overdue: return QStringLiteral("Ληγμένες");
    case CallbackFilter::appointments: return QStringLiteral("Ραντεβού");
    }
    return {};
}

QString label(CallbackFilter value)
{
    return I18n::tr(labelText(value));
}

QList<CallbackFilter> all()
{
    return {CallbackFilter::today, CallbackFilter::overdue, CallbackFilter::appointments};
}

} // namespace CallbackFilters

Filters Filters::fromQuery(const QMap<QString, QString> &query)
{
    Filters f;
    f.categoryIds = pieces(query, QStringLiteral("cat"));
    f.areaIds = pieces(query, QStringLiteral("area"));
    f.tagIds = pieces(query, QStringLiteral("tag"));
    f.stages = pieces(query, QStringLiteral("stage"));
    f.statuses = pick(LeadStatuses::all(), pieces(query, QStringLiteral("status")), LeadStatuses::key);
    f.callbacks = pick(CallbackFilters::all(), pieces(query, QStringLiteral("cb")), CallbackFilters::key);
    f.web = pick(WebStatuses::all(), pieces(query, QStringLiteral("web")), WebStatuses::key);
    f.includeChains = query.value(QStringLiteral("chains")) == QLatin1String("1");
    f.mine = query.value(QStringLiteral("mine")) == QLatin1String("1");
    f.onlyNew = query.value(QStringLiteral("new")) == QLatin1String("1");
    f.view = query.value(QStringLiteral("view")) == QLatin1String("list") ? ViewMode::list : ViewMode::map;
    const QString selected = query.value(QStringLiteral("b"));
    if (!selected.isEmpty())
        f.selectedId = selected;
    return f;
}

QList<QPair<QString, QString>> Filters::toQuery() const
{
    QList<QPair<QString, QString>> q;
    const QString one = QStringLiteral("1");
    if (!categoryIds.isEmpty())
        q.append({QStringLiteral("cat"), sortedJoined(categoryIds)});
    if (!areaIds.isEmpty())
        q.append({QStringLiteral("area"), sortedJoined(areaIds)});
    if (includeChains)
        q.append({QStringLiteral("chains"), one});
    if (!statuses.isEmpty())
        q.append({QStringLiteral("status"), sortedJoined(keys(statuses, LeadStatuses::key))});
    if (!callbacks.isEmpty())
        q.append({QStringLiteral("cb"), sortedJoined(keys(callbacks, CallbackFilters::key))});
    if (!web.isEmpty())
        q.append({QStringLiteral("web"), sortedJoined(keys(web, WebStatuses::key))});
    if (mine)
        q.append({QStringLiteral("mine"), one});
    if (onlyNew)
        q.append({QStringLiteral("new"), one});
    if (!tagIds.isEmpty())
        q.append({QStringLiteral("tag"), sortedJoined(tagIds)});
    if (!stages.isEmpty())
        q.append({QStringLiteral("stage"), sortedJoined(stages)});
    if (view == ViewMode::list)
        q.append({QStringLiteral("view"), QStringLiteral("list")});
    if (selectedId)
        q.append({QStringLiteral("b"), *selectedId});
    return q;
}

QString Filters::toLocation() const
{
    const auto query = toQuery();
    if (query.isEmpty())
        return QStringLiteral("/");
    QStringList parts;
    for (const auto &[key, value] : query)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
    return QStringLiteral("/?") + parts.join(QLatin1Char('&'));
}

OrderedRow Filters::toRpcParams(const QStringList &myAreaIds) const
{
    return {
        {QStringLiteral("p_category_ids"), array(categoryIds)},
        {QStringLiteral("p_area_ids"), array(effectiveAreaIds(myAreaIds))},
        {QStringLiteral("p_include_chains"), includeChains},
        {QStringLiteral("p_statuses"), array(keys(statuses, LeadStatuses::key))},
        {QStringLiteral("p_callbacks"), array(keys(callbacks, CallbackFilters::key))},
        {QStringLiteral("p_web"), array(keys(web, WebStatuses::key))},
        {QStringLiteral("p_only_new"), onlyNew},
        {QStringLiteral("p_tag_ids"), array(tagIds)},
        {QStringLiteral("p_stages"), array(stages)},
    };
}

QStringList Filters::effectiveAreaIds(const QStringList &myAreaIds) const
{
    const QStringList chosen = withAreaChildren(areaIds);
    if (!mine)
        return chosen;
    if (myAreaIds.isEmpty())
        return {QString::fromLatin1(kNoAreaId)};
    const QStringList own = withAreaChildren(myAreaIds);
    if (chosen.isEmpty())
        return own;
    QStringList both;
    for (const QString &id : chosen) {
        if (own.contains(id))
            both.append(id);
    }
    return both;
}

QStringList Filters::withAreaChildren(const QStringList &areaIds)
{
    const QHash<QString, QStringList> &children = tree();
    if (children.isEmpty() || areaIds.isEmpty())
        return areaIds;
    QStringList result = areaIds;
    for (const QString &id : areaIds) {
        for (const QString &child : children.value(id)) {
            if (!result.contains(child))
                result.append(child);
        }
    }
    return result;
}

const QList<Area> &Filters::useAreaTree(const QList<Area> &areas)
{
    QHash<QString, QStringList> children;
    for (const Area &area : areas) {
        if (!area.parentId)
            continue;
        QStringList &set = children[*area.parentId];
        if (!set.contains(area.id))
            set.append(area.id);
    }
    tree() = std::move(children);
    return areas;
}

const QHash<QString, QStringList> &Filters::areaChildren()
{
    return tree();
}

bool Filters::sameSearch(const Filters &o) const
{
    return sameSet(categoryIds, o.categoryIds) && sameSet(areaIds, o.areaIds) && includeChains == o.includeChains
        && sameSet(statuses, o.statuses) && sameSet(callbacks, o.callbacks) && sameSet(web, o.web)
        && mine == o.mine && onlyNew == o.onlyNew && sameSet(tagIds, o.tagIds) && sameSet(stages, o.stages);
}

int Filters::activeCount() const
{
    return int(!categoryIds.isEmpty()) + int(!areaIds.isEmpty()) + int(includeChains) + int(!statuses.isEmpty())
        + int(!callbacks.isEmpty()) + int(!web.isEmpty()) + int(mine) + int(onlyNew) + int(!tagIds.isEmpty())
        + int(!stages.isEmpty());
}

Filters Filters::cleared() const
{
    Filters f;
    f.view = view;
    f.selectedId = selectedId;
    return f;
}

Filters Filters::copyWith(const FilterChanges &c, bool clearSelection) const
{
    Filters f = *this;
    if (c.categoryIds) f.categoryIds = *c.categoryIds;
    if (c.areaIds) f.areaIds = *c.areaIds;
    if (c.includeChains) f.includeChains = *c.includeChains;
    if (c.statuses) f.statuses = *c.statuses;
    if (c.callbacks) f.callbacks = *c.callbacks;
    if (c.web) f.web = *c.web;
    if (c.mine) f.mine = *c.mine;
    if (c.onlyNew) f.onlyNew = *c.onlyNew;
    if (c.tagIds) f.tagIds = *c.tagIds;
    if (c.stages) f.stages = *c.stages;
    if (c.view) f.view = *c.view;
    if (clearSelection)
        f.selectedId.reset();
    else if (c.selectedId)
        f.selectedId = *c.selectedId;
    return f;
}
