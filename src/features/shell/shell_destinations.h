#pragma once

#include "icons.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

/** One of the shell's seven tabs. */
struct ShellDestination
{
    QString path;
    /** The Greek label; views pass it through the translation. */
    QString label;
    AppIcon icon;
    AppIcon selectedIcon;
};

namespace ShellDestinations {

/** Narrower windows get the bottom bar instead of the rail. */
inline constexpr double kWideWidth = 600;
/** Tabs of the bottom bar; the others are reached through its menu sheet. */
inline constexpr int kBarTabs = 3;
/** The bottom bar's index of its menu entry. */
inline constexpr int kBarMenu = kBarTabs;

/** The seven tabs in their order. */
[[nodiscard]] const QList<ShellDestination> &all();
[[nodiscard]] bool isWide(double width);
/** The first tab whose path is the path, else the map's (0). */
[[nodiscard]] int indexOf(QStringView path);
/** What the bottom bar selects for the current tab: that tab when it is on the bar, else the menu. */
[[nodiscard]] int barIndex(int current);
/** Whether a route is one of the tab paths. */
[[nodiscard]] bool isTab(QStringView route);
/** The label, already translated, of the help's button that opens a route; none for other routes. */
[[nodiscard]] std::optional<QString> routeLabel(QStringView route);

} // namespace ShellDestinations
