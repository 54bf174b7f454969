#pragma once

#include "lead_status.h"
#include "models.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

/** Callback and appointment conditions of the map filter. */
enum class CallbackFilter { today, overdue, appointments };

namespace CallbackFilters {
/** "today", "overdue" or "appointments": the location's and the backend's key. */
[[nodiscard]] QString key(CallbackFilter value);
[[nodiscard]] std::optional<CallbackFilter> parse(const QString &key);
[[nodiscard]] QString labelText(CallbackFilter value);
[[nodiscard]] QString label(CallbackFilter value);
[[nodiscard]] QList<CallbackFilter> all();
} // namespace CallbackFilters

enum class ViewMode { map, list };

struct FilterChanges;

/**
 * Which businesses the map shows, plus the view mode and the open card. A value: every edit makes
 * a new one. Sets are kept in insertion order without repeats; build them with toggled() or with
 * the constructor helpers, which drop repeats.
 */
struct Filters
{
    QStringList categoryIds{};
    QStringList areaIds{};
    bool includeChains = false;
    QList<LeadStatus> statuses{};
    QList<CallbackFilter> callbacks{};
    QList<WebStatus> web{};
    bool mine = false;
    bool onlyNew = false;
    QStringList tagIds{};
    /** Deal-stage keys as given; not checked against the known stages. */
    QStringList stages{};
    ViewMode view = ViewMode::map;
    std::optional<QString> selectedId{};

    /** Stands for "no area at all": a member without areas asking for their own sees nothing. */
    static constexpr const char *kNoAreaId = "00000000-0000-0000-0000-000000000000";

    /** The query parameters of "/" (already decoded). */
    [[nodiscard]] static Filters fromQuery(const QMap<QString, QString> &query);
    /** Query keys in their fixed order; lists sorted, so set order never changes the location. */
    [[nodiscard]] QList<QPair<QString, QString>> toQuery() const;
    /** "/" alone, or "/?" and the percent-encoded query. */
    [[nodiscard]] QString toLocation() const;

    /** The nine procedure parameters, in order; sets as lists in their own order. */
    [[nodiscard]] OrderedRow toRpcParams(const QStringList &myAreaIds) const;
    [[nodiscard]] QStringList effectiveAreaIds(const QStringList &myAreaIds) const;

    /** The ids followed by each one's direct sub-areas (one level), once each. */
    [[nodiscard]] static QStringList withAreaChildren(const QStringList &areaIds);
    /** Rebuilds the process-wide area tree from the list and returns the list. */
    static const QList<Area> &useAreaTree(const QList<Area> &areas);
    [[nodiscard]] static const QHash<QString, QStringList> &areaChildren();

    /** The ten search fields equal (sets compared without order); view and selection ignored. */
    [[nodiscard]] bool sameSearch(const Filters &other) const;
    [[nodiscard]] int activeCount() const;
    /** No search fields; view and selection kept. */
    [[nodiscard]] Filters cleared() const;
    [[nodiscard]] Filters copyWith(const FilterChanges &changes, bool clearSelection = false) const;

    friend bool operator==(const Filters &, const Filters &) = default;
};

/** The fields copyWith sets; an empty one keeps the current value. */
struct FilterChanges
{
    std::optional<QStringList> categoryIds{};
    std::optional<QStringList> areaIds{};
    std::optional<bool> includeChains{};
    std::optional<QList<LeadStatus>> statuses{};
    std::optional<QList<CallbackFilter>> callbacks{};
    std::optional<QList<WebStatus>> web{};
    std::optional<bool> mine{};
    std::optional<bool> onlyNew{};
    std::optional<QStringList> tagIds{};
    std::optional<QStringList> stages{};
    std::optional<ViewMode> view{};
    std::optional<QString> selectedId{};
};

/** A copy of the set with element removed when present, else appended. */
template<typename T>
[[nodiscard]] QList<T> toggled(const QList<T> &set, const T &element)
{
    QList<T> copy = set;
    if (!copy.removeOne(element))
        copy.append(element);
    return copy;
}

[[nodiscard]] inline QStringList toggled(const QStringList &set, const QString &element)
{
    return toggled<QString>(set, element);
}
