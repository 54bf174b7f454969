#include "shell_destinations.h"

#include "i18n.h"

#include <utility>

namespace ShellDestinations {

const QList<ShellDestination> &all()
{
    static const QList<ShellDestination> destinations{
        {QStringLiteral("/"), QStringLiteral("Χάρτης"), Icons::map, Icons::map},
        {QStringLiteral("/today"), QStringLiteral("Σήμερα"), Icons::calendarDayOutlined, Icons::calendarDay},
        {QStringLiteral("/notifications"), QStringLiteral("Νέες"), Icons::bellOutlined, Icons::bell},
        {QStringLiteral("/gemi"), QStringLiteral("ΓΕΜΗ"), Icons::radarOutlined, Icons::radar},
        {QStringLiteral("/stats"), QStringLiteral("Στατιστικά"), Icons::barChartOutlined, Icons::barChart},
        {QStringLiteral("/team"), QStringLiteral("Ομάδα"), Icons::peopleOutlined, Icons::people},
        {QStringLiteral("/settings"), QStringLiteral("Ρυθμίσεις"), Icons::tune, Icons::tune},
    };
    return destinations;
}

bool isWide(double width) { return width >= kWideWidth; }

int indexOf(QStringView path)
{
    const QList<ShellDestination> &destinations = all();
    for (qsizetype i = 0; i < destinations.size(); ++i) {
        if (destinations[i].path == path)
            return int(i);
    }
    return 0;
}

int barIndex(int current) { return current >= 0 && current < kBarTabs ? current : kBarMenu; }

bool isTab(QStringView route)
{
    for (const ShellDestination &destination : all()) {
        if (destination.path == route)
            return true;
    }
    return false;
}

std::optional<QString> routeLabel(QStringView route)
{
    static const std::pair<const char16_t *, const char16_t *> labels[] = {
        {u"/", u"Άνοιγμα χάρτη"},
        {u"/today", u"Άνοιγμα «Σήμερα»"},
        {u"/route-plan", u"Άνοιγμα δρομολογίου"},
        {u"/notifications", u"Άνοιγμα «Νέες»"},
        {u"/gemi", u"Άνοιγμα «Νέες εταιρείες ΓΕΜΗ»"},
        {u"/new-business", u"Νέα επιχείρηση"},
        {u"/stats", u"Άνοιγμα στατιστικών"},
        {u"/team", u"Άνοιγμα ομάδας"},
        {u"/duplicate-review", u"Έλεγχος διπλών εγγραφών"},
        {u"/settings", u"Άνοιγμα ρυθμίσεων"},
    };
    for (const auto &[path, label] : labels) {
        if (route == QStringView(path))
            return I18n::tr(QString::fromUtf16(label));
    }
    return std::nullopt;
}

} // namespace ShellDestinations
