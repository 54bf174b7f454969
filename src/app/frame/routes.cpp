#include "routes.h"

namespace Routes {

const QList<RouteDef> &table()
{
    using K = RouteKind;
    using T = RouteTransition;
    static const QList<RouteDef> routes{
        {QStringLiteral("/mfa"), K::fullScreen, QStringLiteral("MfaPage"), T::standard, true},
        {QStringLiteral("/"), K::tab, QStringLiteral("BrowsePage"), T::none, true},
        {QStringLiteral("/today"), K::tab, QStringLiteral("TodayPage"), T::none, true},
        {QStringLiteral("/notifications"), K::tab, QStringLiteral("NotificationsPage"), T::none, true},
        {QStringLiteral("/gemi"), K::tab, QStringLiteral("GemiPage"), T::none, true},
        {QStringLiteral("/stats"), K::tab, QStringLiteral("StatsPage"), T::none, true},
        {QStringLiteral("/team"), K::tab, QStringLiteral("TeamPage"), T::none, true},
        {QStringLiteral("/settings"), K::tab, QStringLiteral("SettingsPage"), T::none, true},
        {QStringLiteral("/verify-email"), K::fullScreen, QStringLiteral("EmailCodePage"), T::standard, true},
        {QStringLiteral("/assignments"), K::fullScreen, QStringLiteral("BusinessWorkflowPage"), T::standard, true},
        {QStringLiteral("/coverage"), K::fullScreen, QStringLiteral("CoveragePage"), T::standard, true},
        {QStringLiteral("/alerts"), K::fullScreen, QStringLiteral("AlertsPage"), T::standard, true},
        {QStringLiteral("/duplicate-review"), K::fullScreen, QStringLiteral("DuplicateReviewPage"), T::standard, true},
        {QStringLiteral("/route-plan"), K::fullScreen, QStringLiteral("RoutePlannerPage"), T::standard, true},
        {QStringLiteral("/new-business"), K::fullScreen, QStringLiteral("NewBusinessPage"), T::standard, true},
        {QStringLiteral("/admin"), K::fullScreen, QStringLiteral("AdminPage"), T::standard, true},
        {QStringLiteral("/import"), K::fullScreen, QStringLiteral("ImportPage"), T::standard, true},
        {QStringLiteral("/login"), K::fullScreen, QStringLiteral("LoginPage"), T::none, false},
    };
    return routes;
}

std::optional<RouteDef> find(QStringView path)
{
    for (const RouteDef &route : table()) {
        if (route.path == path)
            return route;
    }
    return std::nullopt;
}

const QStringList &tabPaths()
{
    static const QStringList paths{
        QStringLiteral("/"),     QStringLiteral("/today"), QStringLiteral("/notifications"),
        QStringLiteral("/gemi"), QStringLiteral("/stats"), QStringLiteral("/team"),
        QStringLiteral("/settings"),
    };
    return paths;
}

bool isTab(QStringView path)
{
    const auto route = find(path);
    return route && route->kind == RouteKind::tab;
}

QString pageKey(QStringView path)
{
    const auto route = find(path);
    if (!route || !route->keyed)
        return {};
    if (route->path == u"/")
        return QStringLiteral("browse");
    return route->path;
}

} // namespace Routes
