#include "app_shell_model.h"

#include "auth_backend.h"
#include "auth_services.h"
#include "i18n.h"
#include "shell_destinations.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QMap>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcShell, "brontavela.shell", QtWarningMsg)

namespace {

QVariantMap iconEntry(const QString &key, const QString &greek, const AppIcon &icon)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("label"), I18n::tr(greek)},
            {QStringLiteral("icon"), icon.glyph()}};
}

/** A destination for the view; its path is also its key. */
QVariantMap destinationEntry(const ShellDestination &destination)
{
    return {{QStringLiteral("path"), destination.path}, {QStringLiteral("key"), destination.path},
            {QStringLiteral("label"), I18n::tr(destination.label)}, {QStringLiteral("icon"), destination.icon.glyph()},
            {QStringLiteral("selectedIcon"), destination.selectedIcon.glyph()}};
}

/** Sign-out never fails visibly here: its effect, if any, arrives as an auth event. */
QCoro::Task<> signOutQuietly()
{
    AuthBackend *backend = AuthServices::backend();
    if (!backend) {
        qCWarning(lcShell) << "sign-out without a backend client";
        co_return;
    }
    try {
        co_await backend->signOut();
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "sign-out failed:" << error.what();
    } catch (...) {
        qCWarning(lcShell) << "sign-out failed";
    }
}

} // namespace

AppShellModel::AppShellModel(QObject *parent)
    : QObject(parent)
{
}

namespace {
// Where a shell leaves the map's filters for the next one: the interface is built anew on every
// palette, light-mode or language change while the router, and so the session, stays. The router
// drops it when the signed-in interface is left.
constexpr const char *kMapLocation = "mapLocation";
} // namespace

AppShellModel::~AppShellModel()
{
    if (m_controller)
        m_controller->dispose();
}

void AppShellModel::componentComplete()
{
    if (m_started)
        return;
    m_started = true;
    m_controller = ShellServices::makeController();
    if (!m_controller) {
        qCWarning(lcShell) << "no browse controller for the shell";
        return;
    }
    connect(m_controller.get(), &ShellController::changed, this, &AppShellModel::controllerNotified);
    // The next shell starts while this one still fades out: the filters are left as they change.
    connect(m_controller.get(), &ShellController::changed, this, [this] {
        if (m_router && m_controller && m_router->property("shellActive").toBool())
            m_router->setProperty(kMapLocation, tabLocation(0, m_controller->filters()));
    });
    emit controllerChanged();
    // Once per shell: later locations reach the controller through the map page. Away from the
    // map, the filters the previous shell had stay.
    const QString kept = m_router ? m_router->property(kMapLocation).toString() : QString();
    if (m_path != u"/" && kept.startsWith(u'/'))
        m_controller->init(startFilters(QStringLiteral("/"), QUrl(kept).query(QUrl::FullyEncoded)));
    else
        m_controller->init(startFilters(m_path, m_query));
}

void AppShellModel::setRouter(QObject *router)
{
    if (m_router == router)
        return;
    m_router = router;
    emit routerChanged();
}

void AppShellModel::setPath(const QString &path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit locationChanged();
}

void AppShellModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit locationChanged();
}

int AppShellModel::currentIndex() const { return ShellDestinations::indexOf(m_path); }

int AppShellModel::barIndex() const { return ShellDestinations::barIndex(currentIndex()); }

QVariantList AppShellModel::destinations() const
{
    QVariantList list;
    for (const ShellDestination &destination : ShellDestinations::all())
        list << destinationEntry(destination);
    return list;
}

QVariantList AppShellModel::barEntries() const
{
    QVariantList list;
    const QList<ShellDestination> &all = ShellDestinations::all();
    for (qsizetype i = 0; i < ShellDestinations::kBarTabs; ++i)
        list << destinationEntry(all[i]);
    list << destinationEntry({QStringLiteral("menu"), QStringLiteral("Μενού"), Icons::menu, Icons::menu});
    return list;
}

bool AppShellModel::isWide(double width) const { return ShellDestinations::isWide(width); }

QVariantList AppShellModel::menuEntries() const
{
    QVariantList list;
    const QList<ShellDestination> &all = ShellDestinations::all();
    for (qsizetype i = ShellDestinations::kBarTabs; i < all.size(); ++i)
        list << iconEntry(all[i].path, all[i].label, all[i].icon);
    list << iconEntry(QStringLiteral("new-business"), QStringLiteral("Νέα επιχείρηση"), Icons::addBusiness);
    list << iconEntry(QStringLiteral("help"), QStringLiteral("Βοηθός"), Icons::help);
    list << iconEntry(QStringLiteral("sign-out"), QStringLiteral("Αποσύνδεση"), Icons::logout);
    return list;
}

QObject *AppShellModel::controller() const { return m_controller ? m_controller->controller() : nullptr; }

int AppShellModel::agendaCount() const { return m_controller ? m_controller->agendaCount() : 0; }

int AppShellModel::unreadCount() const { return m_controller ? m_controller->unreadCount() : 0; }

QString AppShellModel::displayName() const
{
    if (!m_controller)
        return {};
    return m_controller->displayName().value_or(QString());
}

QString AppShellModel::avatarText() const
{
    // An empty or blank name has no first character to show: it counts as no name.
    const QString name = displayName().trimmed();
    if (name.isEmpty())
        return QStringLiteral("?");
    const qsizetype length = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length);
}

QString AppShellModel::tabLocation(int index, const Filters &filters)
{
    const QList<ShellDestination> &all = ShellDestinations::all();
    if (index < 0 || index >= all.size())
        return {};
    if (index != 0)
        return all[index].path;
    Filters withoutSelection = filters;
    withoutSelection.selectedId.reset();
    return withoutSelection.toLocation();
}

Filters AppShellModel::startFilters(const QString &path, const QString &query)
{
    if (path != u"/")
        return {};
    QMap<QString, QString> values;
    const QUrlQuery parsed(query);
    for (const auto &[key, value] : parsed.queryItems(QUrl::FullyDecoded))
        values.insert(key, value);
    return Filters::fromQuery(values);
}

void AppShellModel::goTo(int index)
{
    const QString location = tabLocation(index, m_controller ? m_controller->filters() : Filters{});
    if (!location.isEmpty())
        callRouter("go", location);
}

void AppShellModel::navigate(const QString &route)
{
    if (ShellDestinations::isTab(route))
        goTo(ShellDestinations::indexOf(route));
    else
        callRouter("push", route);
}

QString AppShellModel::routeLabel(const QString &route) const
{
    return ShellDestinations::routeLabel(route).value_or(QString());
}

void AppShellModel::signOut() { signOutQuietly(); }

void AppShellModel::chooseFromMenu(const QString &key)
{
    if (ShellDestinations::isTab(key))
        goTo(ShellDestinations::indexOf(key));
    else if (key == u"new-business")
        callRouter("push", QStringLiteral("/new-business"));
    else if (key == u"help")
        openHelp();
    else if (key == u"sign-out")
        signOut();
}

void AppShellModel::openHelp() { emit helpRequested(); }

ShellHelpLinks AppShellModel::helpLinks()
{
    QPointer<AppShellModel> self(this);
    return {
        [](const QString &route) { return ShellDestinations::routeLabel(route); },
        [self](const QString &route) {
            if (self)
                self->navigate(route);
        },
    };
}

void AppShellModel::callRouter(const char *method, const QString &location)
{
    if (!m_router) {
        qCWarning(lcShell) << "no router to" << method;
        return;
    }
    if (!QMetaObject::invokeMethod(m_router, method, Q_ARG(QString, location), Q_ARG(QVariant, QVariant())))
        qCWarning(lcShell) << "the router cannot" << method;
}
