#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

/** Where a location's screen stands: as a tab inside the shell, or full-screen above it. */
enum class RouteKind { tab, fullScreen };

/** How a route's page enters. */
enum class RouteTransition { none, standard };

/** One location of the application and the screen it shows. */
struct RouteDef
{
    QString path;
    RouteKind kind;
    /** The screen's name, as the view that builds it knows it. */
    QString screen;
    RouteTransition transition;
    /** Whether the page carries a key of its own (the login page does not). */
    bool keyed;
};

namespace Routes {

/** The route table in its order of registration. */
[[nodiscard]] const QList<RouteDef> &table();
/** The route of a path (no query), or none for a location the application does not have. */
[[nodiscard]] std::optional<RouteDef> find(QStringView path);
/** The tab paths in the shell's order. */
[[nodiscard]] const QStringList &tabPaths();
[[nodiscard]] bool isTab(QStringView path);

/**
 * The key of the page a path shows: "browse" for the map, so that a new query gives the same page
 * new filters; the path itself for every other keyed route; empty for unkeyed ones.
 */
[[nodiscard]] QString pageKey(QStringView path);

} // namespace Routes
