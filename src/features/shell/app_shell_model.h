#pragma once

#include "icons.h"
#include "shell_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

/** What the help screen gets from the shell: a label per route and the way to open one. */
struct ShellHelpLinks
{
    /** The button label for a route; none when the help shows no button for it. */
    std::function<std::optional<QString>(const QString &route)> routeLabel;
    /** Opens a route; does nothing once the shell is gone. */
    std::function<void(const QString &route)> navigate;
};

/**
 * The state of the shell around the tabs: the current tab, the session's controller (made and
 * started when the shell starts, disposed when it goes), its badges and the account's name, and
 * the shell's navigation. Navigation goes through the router object the view hands in (its go and
 * push take a location text).
 */
class AppShellModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY locationChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY locationChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY locationChanged)
    Q_PROPERTY(int barIndex READ barIndex NOTIFY locationChanged)
    Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)
    Q_PROPERTY(QVariantList barEntries READ barEntries CONSTANT)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries CONSTANT)
    Q_PROPERTY(QString markIcon READ markIcon CONSTANT)
    Q_PROPERTY(QString helpIcon READ helpIcon CONSTANT)
    Q_PROPERTY(QObject *controller READ controller NOTIFY controllerChanged)
    Q_PROPERTY(int agendaCount READ agendaCount NOTIFY controllerNotified)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY controllerNotified)
    Q_PROPERTY(QString displayName READ displayName NOTIFY controllerNotified)
    Q_PROPERTY(QString avatarText READ avatarText NOTIFY controllerNotified)
public:
    explicit AppShellModel(QObject *parent = nullptr);
    ~AppShellModel() override;

    void classBegin() override {}
    /** Makes the session's controller and starts it with the filters of the first location. */
    void componentComplete() override;

    [[nodiscard]] QObject *router() const { return m_router; }
    void setRouter(QObject *router);
    [[nodiscard]] QString path() const { return m_path; }
    void setPath(const QString &path);
    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString &query);

    [[nodiscard]] int currentIndex() const;
    [[nodiscard]] int barIndex() const;
    /** The seven tabs: path, label (translated), icon and selectedIcon (glyphs). */
    [[nodiscard]] QVariantList destinations() const;
    /** The bottom bar: the first three tabs, then the menu; key, label, icon and selectedIcon. */
    [[nodiscard]] QVariantList barEntries() const;
    [[nodiscard]] QString markIcon() const { return Icons::map.glyph(); }
    [[nodiscard]] QString helpIcon() const { return Icons::help.glyph(); }
    /** Whether a shell of that width shows the rail (else the bottom bar). */
    Q_INVOKABLE bool isWide(double width) const;
    /** The menu sheet's entries: key, label (translated), icon (glyph). */
    [[nodiscard]] QVariantList menuEntries() const;

    [[nodiscard]] QObject *controller() const;
    [[nodiscard]] ShellController *shellController() const { return m_controller.get(); }
    [[nodiscard]] int agendaCount() const;
    [[nodiscard]] int unreadCount() const;
    /** The own member row's display name; empty when there is none. */
    [[nodiscard]] QString displayName() const;
    /** The avatar's letter: the name's first character, "?" without a team or a name. */
    [[nodiscard]] QString avatarText() const;

    /** Goes to a tab; the map keeps the controller's filters without the selected business. */
    Q_INVOKABLE void goTo(int index);
    /** The help's way out: a tab path is gone to as a tab, anything else is pushed. */
    Q_INVOKABLE void navigate(const QString &route);
    /** The help's button label for a route; empty when it shows none. */
    Q_INVOKABLE QString routeLabel(const QString &route) const;
    /** Signs out without waiting; the router's redirect follows the auth event. */
    Q_INVOKABLE void signOut();
    /** Acts on the menu sheet's choice (an entry's key) after the sheet has closed. */
    Q_INVOKABLE void chooseFromMenu(const QString &key);
    /** Opens the help entry point. */
    Q_INVOKABLE void openHelp();

    /** The route labels and navigation the help screen is given. */
    [[nodiscard]] ShellHelpLinks helpLinks();

    /** The location of a tab: its path, for the map the filters' location without a selection. */
    [[nodiscard]] static QString tabLocation(int index, const Filters &filters);
    /** The filters a shell at this location starts its controller with. */
    [[nodiscard]] static Filters startFilters(const QString &path, const QString &query);

signals:
    void routerChanged();
    void locationChanged();
    void controllerChanged();
    void controllerNotified();
    /** The view shows the help entry point. */
    void helpRequested();

private:
    void callRouter(const char *method, const QString &location);

    QPointer<QObject> m_router;
    QString m_path;
    QString m_query;
    std::unique_ptr<ShellController> m_controller;
    bool m_started = false;
};
