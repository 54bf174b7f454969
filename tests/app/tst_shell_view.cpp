// The shell under the real router, offscreen: rail or bottom bar by width, the selected destination,
// the badges, the map tab's location, the menu sheet, help navigation, the scope that hands the
// controller to the tabs, and sign-out back to the login screen. Every press is a real mouse click.
#include "app_settings.h"
#include "app_shell_model.h"
#include "auth_backend.h"
#include "auth_services.h"
#include "fake_shell_controller.h"
#include "frame_scene.h"
#include "shell_destinations.h"
#include "shell_scope.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

/** Sign-out ends the fake session the router reads, as the client's auth event does. */
class SignOutBackend final : public AuthBackend
{
public:
    // Only a reference to the auth state is kept, so that state must outlive this object. In
    // ShellScene it does: the environment sits in the base class, which is built first and
    // destroyed last.
    explicit SignOutBackend(StaticAuth &auth) : m_auth(auth) {}
    int signOuts = 0;

    // Reads the very state that signOut() resets, so the backend and the router cannot disagree
    // about whether somebody is signed in.
    bool hasSession() const override { return m_auth.state.signedIn; }
    QString sessionEmail() const override { return {}; }
    // The count goes up before the auth state changes, so whatever reacts to the change already
    // sees the call counted. The co_return is what makes this body a coroutine; without it a task
    // would have to be returned explicitly.
    QCoro::Task<void> signOut() override
    {
        ++signOuts;
        m_auth.set({});
        co_return;
    }
    // With no co_await or co_return in them, this and the overrides below are plain functions: the
    // exception leaves at the call itself, not when a task is awaited. A shell that starts to use
    // one of them is noticed at once.
    QCoro::Task<AuthResponse> signUp(QString, QString, QJsonObject) override { throw unused(); }
    QCoro::Task<void> signInWithPassword(QString, QString) override { throw unused(); }
    QCoro::Task<void> resendSignupCode(QString) override { throw unused(); }
    QCoro::Task<void> sendSignInCode(QString) override { throw unused(); }
    QCoro::Task<void> verifyCode(QString, QString, OtpType) override { throw unused(); }
    QCoro::Task<void> updatePassword(QString) override { throw unused(); }
    QCoro::Task<void> signInWithGoogle() override { throw unused(); }
    QCoro::Task<QList<AuthFactor>> listFactors() override { throw unused(); }
    QCoro::Task<TotpEnrollment> enrollTotp(QString, QString) override { throw unused(); }
    QCoro::Task<void> challengeAndVerify(QString, QString) override { throw unused(); }
    QCoro::Task<QJsonValue> rpc(QString) override { throw unused(); }

private:
    // Hands back the exception instead of throwing it. The throw then stands in each override,
    // which needs no return value whatever its task type is.
    static std::logic_error unused() { return std::logic_error("not used by the shell"); }
    StaticAuth &m_auth;
};

/** A signed-in shell with fake controllers and sign-out, in a window of the given size. */
struct ShellScene : FrameScene
{
    FakeShellControllers controllers;
    // Bound to the auth state of the scene's own environment, so a sign-out in one scene leaves no
    // trace in the next.
    SignOutBackend signOut{environment.auth};

    // The override is global and a raw pointer. It is set before open() builds the shell and
    // cleared in the destructor's body, which runs before the members go, so it never points at a
    // destroyed backend. Two scenes alive at once would overwrite each other's.
    ShellScene() { AuthServices::setBackendOverride(&signOut); }
    ~ShellScene() { AuthServices::setBackendOverride(nullptr); }

    bool open(QSize size) { return openSignedIn(size); }
    // Looks the shell up again on each call, so after a rebuild the current model is returned. The
    // result is null while no shell is in the scene, as on /alerts or /login.
    [[nodiscard]] AppShellModel *model() const
    {
        QQuickItem *shell = find(QStringLiteral("appShell"));
        return shell ? shell->property("model").value<AppShellModel *>() : nullptr;
    }
};

// Only the language gets a value; palette and light mode are passed as nullopt. The settings
// object is shared by the whole process, so the change outlasts the test that made it.
void useLanguage(AppLang lang)
{
    AppSettings::instance()->update({.palette = std::nullopt, .light = std::nullopt, .lang = lang});
}

// A map view with both kinds of content: filters that the map tab has to keep (cat-7, open, list)
// and a selected entry it has to drop (b-42). The two ids are distinct enough to be searched for
// in a location string.
Filters someFilters()
{
    Filters filters;
    filters.categoryIds = {QStringLiteral("cat-7")};
    filters.statuses = {LeadStatus::open};
    filters.view = ViewMode::list;
    filters.selectedId = QStringLiteral("b-42");
    return filters;
}

} // namespace

// A test with a _data function runs once per row, and the scene is a local of the test, so no row
// inherits a router, a controller or a sign-out count from another. Only the settings are shared
// between them.
class TestShellView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_settings = std::make_unique<FrameTestSettings>(); }
    // Runs after every row, a failed one too. A failing QCOMPARE returns from the test at once, so
    // a reset at the end of the test body would be skipped and the next Greek texts would be
    // compared in English.
    void cleanup() { useLanguage(AppLang::el); }
    void cleanupTestCase() { m_settings.reset(); }

    void destinationTables();
    void layoutByWidth_data();
    void layoutByWidth();
    void selectedDestination_data();
    void selectedDestination();
    void badges_data();
    void badges();
    void avatar_data();
    void avatar();
    void mapTabKeepsFiltersWithoutSelection_data();
    void mapTabKeepsFiltersWithoutSelection();
    void controllerStartsWithTheFirstLocation();
    void menuSheet_data();
    void menuSheet();
    void help_data();
    void help();
    void scopeReachesTabsOnly();
    void signOutReturnsToLogin_data();
    void signOutReturnsToLogin();
    void accountButtonAfterWidening();
    void mapFiltersOutliveARebuild();

private:
    std::unique_ptr<FrameTestSettings> m_settings;
};

void TestShellView::destinationTables()
{
    // The order is that of the rail: map 0, today 1, notifications 2, gemi 3, stats 4, team 5,
    // settings 6.
    QCOMPARE(ShellDestinations::indexOf(u"/stats"), 4);
    // A route that is no destination gets index 0, the same as the map. The index alone therefore
    // does not tell whether a route is a tab.
    QCOMPARE(ShellDestinations::indexOf(u"/route-plan"), 0);
    // The bar has room for the first three destinations, which keep their index. From 3 on, gemi
    // being the first, they all stand behind the menu entry.
    QCOMPARE(ShellDestinations::barIndex(2), 2);
    QCOMPARE(ShellDestinations::barIndex(3), ShellDestinations::kBarMenu);
    // These are the Greek texts, so they have to be compared before the switch to English further
    // down.
    const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("/"), QStringLiteral("Άνοιγμα χάρτη")},
        {QStringLiteral("/today"), QStringLiteral("Άνοιγμα «Σήμερα»")},
        {QStringLiteral("/route-plan"), QStringLiteral("Άνοιγμα δρομολογίου")},
        {QStringLiteral("/gemi"), QStringLiteral("Άνοιγμα «Νέες εταιρείες ΓΕΜΗ»")},
        {QStringLiteral("/new-business"), QStringLiteral("Νέα επιχείρηση")},
        {QStringLiteral("/duplicate-review"), QStringLiteral("Έλεγχος διπλών εγγραφών")},
        {QStringLiteral("/settings"), QStringLiteral("Άνοιγμα ρυθμίσεων")},
    };
    for (const auto &[route, label] : labels)
        QCOMPARE(ShellDestinations::routeLabel(route), std::optional<QString>(label));
    // The route is matched as a whole string: "/" has a label, but "/?b=1" has none although its
    // path is the map.
    for (const QString &route : {QStringLiteral("/admin"), QStringLiteral("/login"), QStringLiteral("/?b=1")})
        QVERIFY2(!ShellDestinations::routeLabel(route), qPrintable(route));
    useLanguage(AppLang::en);
    // The label is looked up in the language of the moment of the call; nothing is built again
    // between the switch and this line.
    QCOMPARE(ShellDestinations::routeLabel(u"/route-plan"), std::optional<QString>(QStringLiteral("Open route")));
}

void TestShellView::layoutByWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QString>("grab");
    QTest::newRow("wide, Greek") << 1000 << false << true << "shell_wide_el";
    QTest::newRow("wide, English") << 1000 << true << true << "shell_wide_en";
    QTest::newRow("narrow, Greek") << 420 << false << false << "shell_narrow_el";
    QTest::newRow("narrow, English") << 420 << true << false << "shell_narrow_en";
    // The two sides of the limit: 600 still gets the rail, 599 gets the bar. The empty last column
    // means that no picture is taken.
    QTest::newRow("600 is wide") << 600 << false << true << "";
    QTest::newRow("599 is narrow") << 599 << false << false << "";
}

void TestShellView::layoutByWidth()
{
    QFETCH(int, width);
    QFETCH(bool, english);
    QFETCH(bool, wide);
    QFETCH(QString, grab);
    // Set before the scene opens, so the shell is built in this language from the start and does
    // not depend on a live switch.
    useLanguage(english ? AppLang::en : AppLang::el);
    ShellScene scene;
    QVERIFY(scene.open({width, 700}));
    // The arguments are today's agenda count, the unread count and the name. This has to follow
    // open(), because the fake controller exists only once the shell has been built.
    scene.controllers.latest->set(3, 12, QStringLiteral("Μαρία Παπαδοπούλου"));

    QCOMPARE(scene.shown(QStringLiteral("shellRail")), wide);
    QCOMPARE(scene.shown(QStringLiteral("shellBar")), !wide);
    QVERIFY(scene.shown(QStringLiteral("page:BrowsePage")));
    QQuickItem *content = scene.find(QStringLiteral("shellContent"));
    // The rail takes 85 from the width and nothing from the height: 1000 leaves 915 by 700. The
    // bar takes 68 from the height only: 420 leaves 420 by 632.
    QCOMPARE(content->width(), wide ? width - 85.0 : double(width));
    QCOMPARE(content->height(), wide ? 700.0 : 700.0 - 68);
    if (wide) {
        QCOMPARE(scene.text(QStringLiteral("label:/team")), english ? QStringLiteral("Team") : QStringLiteral("Ομάδα"));
        QCOMPARE(scene.text(QStringLiteral("label:/notifications")), english ? QStringLiteral("New") : QStringLiteral("Νέες"));
        QVERIFY(scene.shown(QStringLiteral("shellMark")));
        QVERIFY(scene.shown(QStringLiteral("shellHelp")));
        QCOMPARE(scene.text(QStringLiteral("shellAvatar")), QStringLiteral("Μ"));
        // The selected tab: an indicator of the accent at 0.18, its label 11.5 px semi-bold; the
        // others 11.5 px in the normal weight.
        const QFont selected = scene.find(QStringLiteral("label:/"))->property("font").value<QFont>();
        const QFont other = scene.find(QStringLiteral("label:/team"))->property("font").value<QFont>();
        // The font size is stored in points, and a pixel is 0.75 point here: 8.625 / 0.75 = 11.5.
        // Comparing as floating point lets QCOMPARE allow for rounding.
        QCOMPARE(selected.pointSizeF() / 0.75, 11.5);
        QCOMPARE(selected.weight(), QFont::DemiBold);
        QCOMPARE(other.pointSizeF() / 0.75, 11.5);
        QCOMPARE(other.weight(), QFont::Normal);
        const QColor indicator = scene.find(QStringLiteral("indicator:/"))->property("color").value<QColor>();
        // A colour channel is stored as an integer, so 0.18 does not come back exactly. With 8
        // bits it would be 46/255, about 0.1804, well inside the tolerance of 0.005.
        QVERIFY2(qAbs(indicator.alphaF() - 0.18) < 0.005, qPrintable(QString::number(indicator.alphaF())));
    } else {
        QCOMPARE(scene.text(QStringLiteral("barLabel:menu")), english ? QStringLiteral("Menu") : QStringLiteral("Μενού"));
        QCOMPARE(scene.text(QStringLiteral("barLabel:/today")), english ? QStringLiteral("Today") : QStringLiteral("Σήμερα"));
        // The destination is absent from the bar, not merely hidden: find() has to return null,
        // where shown() would be false in both cases.
        QVERIFY(!scene.find(QStringLiteral("bar:/gemi")));
    }
    if (!grab.isEmpty())
        scene.grab(grab);
}

void TestShellView::selectedDestination_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("railSelected");
    QTest::addColumn<QString>("barSelected");
    // The query shows that only the path decides the selection: "/?cat=c1" still selects the map.
    QTest::newRow("map") << "/?cat=c1" << "tab:/" << "bar:/";
    QTest::newRow("today") << "/today" << "tab:/today" << "bar:/today";
    QTest::newRow("notifications") << "/notifications" << "tab:/notifications" << "bar:/notifications";
    QTest::newRow("stats: the menu on the bar") << "/stats" << "tab:/stats" << "bar:menu";
    QTest::newRow("settings: the menu on the bar") << "/settings" << "tab:/settings" << "bar:menu";
}

void TestShellView::selectedDestination()
{
    QFETCH(QString, location);
    QFETCH(QString, railSelected);
    QFETCH(QString, barSelected);
    // Each location is tried in both layouts. 599 is the widest window that still has the bar, so
    // the width >= 600 tests below choose the item names of the layout really shown.
    for (int width : {1000, 599}) {
        ShellScene scene;
        QVERIFY(scene.open({width, 640}));
        scene.router()->go(location);
        const QStringList names = width >= 600
            ? QStringList{"tab:/", "tab:/today", "tab:/notifications", "tab:/gemi", "tab:/stats", "tab:/team", "tab:/settings"}
            : QStringList{"bar:/", "bar:/today", "bar:/notifications", "bar:menu"};
        const QString expected = width >= 600 ? railSelected : barSelected;
        for (const QString &name : names) {
            QQuickItem *item = scene.find(name);
            QVERIFY2(item, qPrintable(name));
            // Every item is compared, not only the expected one, so a second item left selected
            // fails too.
            QCOMPARE(item->property("selected").toBool(), name == expected);
        }
        if (location == u"/stats" && width < 600)
            scene.grab(QStringLiteral("shell_narrow_stats_menu"));
    }
}

void TestShellView::badges_data()
{
    QTest::addColumn<int>("agenda");
    QTest::addColumn<int>("unread");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("3 today, 12 unread") << 3 << 12;
    QTest::newRow("today only") << 3 << 0;
}

void TestShellView::badges()
{
    QFETCH(int, agenda);
    QFETCH(int, unread);
    for (int width : {1000, 420}) {
        ShellScene scene;
        QVERIFY(scene.open({width, 640}));
        const QString prefix = width >= 600 ? QStringLiteral("railBadge:") : QStringLiteral("barBadge:");
        QVERIFY(!scene.shown(prefix + QStringLiteral("/today"))); // nothing before the controller notifies
        scene.controllers.latest->set(agenda, unread, std::nullopt);

        QQuickItem *today = scene.find(prefix + QStringLiteral("/today"));
        QQuickItem *notifications = scene.find(prefix + QStringLiteral("/notifications"));
        // Both badges must exist even for a count of 0. They are hidden then, not removed, which
        // is why their colour and text can be read below in every row.
        QVERIFY(today && notifications);
        QCOMPARE(today->isVisible(), agenda > 0);
        QCOMPARE(notifications->isVisible(), unread > 0);
        QCOMPARE(today->property("color").value<QColor>(), QColor(0xEF, 0x44, 0x44));
        QCOMPARE(notifications->property("color").value<QColor>(), QColor(0xF5, 0xB8, 0x3D));
        QQuickItem *todayText = scene.find(prefix + QStringLiteral("/today:text"));
        QQuickItem *unreadText = scene.find(prefix + QStringLiteral("/notifications:text"));
        // Holds for a hidden badge as well: with an agenda of 0 the text is "0" while the badge
        // stays invisible.
        QCOMPARE(todayText->property("text").toString(), QString::number(agenda));
        QCOMPARE(todayText->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(unreadText->property("text").toString(), QString::number(unread));
        QCOMPARE(unreadText->property("color").value<QColor>(), QColor(Qt::black));
        // The other tabs carry none.
        QVERIFY(!scene.shown(prefix + QStringLiteral("/")));
        if (agenda == 3 && unread == 12)
            scene.grab(width >= 600 ? QStringLiteral("shell_badges_wide") : QStringLiteral("shell_badges_narrow"));
    }
}

void TestShellView::avatar_data()
{
    // An optional, so that having no team and having a team with an empty name are separate
    // inputs. Both must end in the question mark.
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("no team") << std::optional<QString>() << "?";
    QTest::newRow("empty name") << std::optional<QString>(QString()) << "?";
    QTest::newRow("blank name") << std::optional<QString>(QStringLiteral("  ")) << "?";
    QTest::newRow("Greek name") << std::optional<QString>(QStringLiteral("Ελένη Κ.")) << "Ε";
    // The name is trimmed first and its first letter taken as it is: " nikos" gives "n", not a
    // blank and not "N". The blank name above trims to nothing and so falls back to "?".
    QTest::newRow("leading space") << std::optional<QString>(QStringLiteral(" nikos")) << "n";
}

void TestShellView::avatar()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, letter);
    ShellScene scene;
    QVERIFY(scene.open({1000, 640}));
    // The placeholder has to be there before the controller has reported anything, so a later "?"
    // is not proof by itself that a name was handled.
    QCOMPARE(scene.text(QStringLiteral("shellAvatar")), QStringLiteral("?"));
    scene.controllers.latest->set(0, 0, name);
    QCOMPARE(scene.text(QStringLiteral("shellAvatar")), letter);
}

void TestShellView::mapTabKeepsFiltersWithoutSelection_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("button");
    QTest::newRow("rail") << 1000 << "tab:/";
    QTest::newRow("bottom bar") << 420 << "bar:/";
}

void TestShellView::mapTabKeepsFiltersWithoutSelection()
{
    QFETCH(int, width);
    QFETCH(QString, button);
    ShellScene scene;
    QVERIFY(scene.open({width, 640}));
    // Leaves the map first; otherwise the press on the map tab could pass without navigating. The
    // bar has no team entry, so the narrow layout goes to today instead.
    QVERIFY(scene.click(width >= 600 ? QStringLiteral("tab:/team") : QStringLiteral("bar:/today")));
    QVERIFY(scene.router()->location() != u"/");
    // Put into the controller after the map was left, so no location has ever carried these
    // filters. The map tab can only get them from the controller.
    scene.controllers.latest->current = someFilters();

    QVERIFY(scene.click(button));
    Filters expected = someFilters();
    expected.selectedId.reset();
    QCOMPARE(scene.router()->location(), expected.toLocation());
    // These two checks do not rely on toLocation() alone: if it lost the category, the comparison
    // above would still hold, since both sides would lack it.
    QVERIFY(!scene.router()->location().contains(QStringLiteral("b-42")));
    QVERIFY(scene.router()->location().contains(QStringLiteral("cat-7")));
    QVERIFY(scene.shown(QStringLiteral("page:BrowsePage")));
    QCOMPARE(scene.router()->entries().size(), qsizetype(1)); // gone to, not pushed
}

void TestShellView::controllerStartsWithTheFirstLocation()
{
    Filters stored = someFilters();
    ShellScene scene;
    // The router restores the last map view on the first visit; the shell is first built there.
    scene.environment.lastView = stored.toLocation();
    QVERIFY(scene.open({1000, 640}));
    QCOMPARE(scene.controllers.log(), QStringList{QStringLiteral("init ") + stored.toLocation()});
    // Here the selection b-42 is kept, unlike on a press of the map tab: a restored view comes
    // back whole.
    QCOMPARE(scene.controllers.latest->current, stored);

    // Later locations do not start it again.
    QVERIFY(scene.click(QStringLiteral("tab:/today")));
    QCOMPARE(scene.controllers.log().size(), 1);

    // Leaving the shell disposes its controller; a shell built at another tab starts with no filters.
    QPointer<FakeShellController> first = scene.controllers.latest;
    scene.router()->go(QStringLiteral("/alerts"));
    QVERIFY(!scene.find(QStringLiteral("appShell")));
    // The shell is gone from the scene at once, but its controller may be deleted only when the
    // event loop runs, so this check is repeated for a while.
    QTRY_VERIFY(!first);
    QCOMPARE(scene.controllers.log().last(), QStringLiteral("dispose"));
    scene.router()->go(QStringLiteral("/today"));
    QVERIFY(scene.find(QStringLiteral("appShell")));
    QVERIFY(scene.controllers.latest != nullptr);
    // The location /today holds no filters, so the new controller is started with the bare map
    // location and the stored view is not read back into it.
    QCOMPARE(scene.controllers.log().last(), QStringLiteral("init /"));
    QCOMPARE(scene.controllers.latest->current, Filters{});
}

void TestShellView::menuSheet_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("location");
    // The number of router entries afterwards. Going to a tab replaces the stack and leaves 1; a
    // pushed page lies on top of the tab and makes 2.
    QTest::addColumn<int>("stack");
    QTest::newRow("a tab") << "sheet:/team" << "/team" << 1;
    QTest::newRow("settings") << "sheet:/settings" << "/settings" << 1;
    QTest::newRow("new business is pushed") << "sheet:new-business" << "/new-business" << 2;
}

void TestShellView::menuSheet()
{
    QFETCH(QString, entry);
    QFETCH(QString, location);
    QFETCH(int, stack);
    ShellScene scene;
    QVERIFY(scene.open({420, 700}));
    QVERIFY(scene.click(QStringLiteral("bar:menu")));
    // Looked up as a plain QObject by name, since only its opened and visible properties are
    // needed. The same object serves for every opening in this test.
    QObject *sheet = scene.view.rootObject()->findChild<QObject *>(QStringLiteral("shellMenuSheet"));
    QVERIFY(sheet);
    // Waits until the sheet is fully open, so the entries are at their final places before one is
    // pressed.
    QTRY_VERIFY(sheet->property("opened").toBool());
    for (const char *name : {"sheet:/gemi", "sheet:/stats", "sheet:/team", "sheet:/settings", "sheet:new-business",
                             "sheet:help", "sheet:sign-out"})
        QVERIFY2(scene.shown(QString::fromLatin1(name)), name);
    if (location == u"/team")
        scene.grab(QStringLiteral("shell_menu_sheet"));

    QVERIFY(scene.click(entry));
    QTRY_VERIFY(!sheet->property("visible").toBool());
    // The location is retried too, because navigation need not have happened by the time the sheet
    // is hidden.
    QTRY_COMPARE(scene.router()->location(), location);
    QCOMPARE(scene.router()->entries().size(), qsizetype(stack));
    QVERIFY(scene.find(QStringLiteral("appShell")));

    // Closing the sheet without a choice does nothing.
    if (stack == 1) {
        QVERIFY(scene.click(QStringLiteral("bar:menu")));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTest::keyClick(&scene.view, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(scene.router()->location(), location);
    }
}

void TestShellView::help_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("pushed");
    QTest::newRow("route plan is pushed") << "/route-plan" << "/route-plan" << true;
    QTest::newRow("duplicate review is pushed") << "/duplicate-review" << "/duplicate-review" << true;
    QTest::newRow("today is a tab") << "/today" << "/today" << false;
    // The text in brackets only describes the case. The expected location is computed in the test,
    // from the filters without b-42.
    QTest::newRow("the map keeps the filters") << "/" << "(the filters without the selection)" << false;
}

void TestShellView::help()
{
    QFETCH(QString, route);
    QFETCH(QString, location);
    QFETCH(bool, pushed);
    for (int width : {1000, 420}) {
        ShellScene scene;
        QVERIFY(scene.open({width, 700}));
        // Starts from a tab that no row navigates to, so each result is a real change and a pushed
        // page has /stats beneath it.
        scene.router()->go(QStringLiteral("/stats"));
        scene.controllers.latest->current = someFilters();
        if (width >= 600) {
            QVERIFY(scene.click(QStringLiteral("shellHelp")));
        } else {
            QVERIFY(scene.click(QStringLiteral("bar:menu")));
            QTRY_VERIFY(scene.view.rootObject()->findChild<QObject *>(QStringLiteral("shellMenuSheet"))->property("opened").toBool());
            QVERIFY(scene.click(QStringLiteral("sheet:help")));
        }
        QTRY_VERIFY(scene.shown(QStringLiteral("page:HelpPage")));

        // Kept as a local value, because it is used again below after the shell and its model are
        // gone.
        const ShellHelpLinks links = scene.model()->helpLinks();
        QVERIFY(links.routeLabel(route).has_value());
        links.navigate(route);
        QString expected = location;
        if (route == u"/") {
            Filters filters = someFilters();
            filters.selectedId.reset();
            expected = filters.toLocation();
        }
        QCOMPARE(scene.router()->location(), expected);
        // A pushed route leaves two entries, /stats and the page; the help page is not one of
        // them. A tab replaces the stack and leaves one.
        QCOMPARE(scene.router()->entries().size(), qsizetype(pushed ? 2 : 1));
        // Under a pushed page the tab is still /stats. Otherwise it is the path of the location
        // without its query: everything from the "?" on is cut, so the map's filters leave "/".
        QCOMPARE(scene.router()->tabPath(), pushed ? QStringLiteral("/stats") : QString(expected).section(u'?', 0, 0));

        // Once the shell is gone, the help's navigation does nothing.
        scene.router()->go(QStringLiteral("/alerts"));
        QVERIFY(!scene.find(QStringLiteral("appShell")));
        links.navigate(QStringLiteral("/today"));
        QCOMPARE(scene.router()->location(), QStringLiteral("/alerts"));
    }
}

void TestShellView::scopeReachesTabsOnly()
{
    ShellScene scene;
    QVERIFY(scene.open({1000, 640}));
    QObject *controller = scene.controllers.latest->controller();
    QQuickItem *page = scene.find(QStringLiteral("page:BrowsePage"));
    QVERIFY(page);
    QCOMPARE(ShellScope::of(page), controller);
    QCOMPARE(ShellScope::maybeOf(page), controller);

    // A full-screen page stands outside the shell.
    scene.router()->push(QStringLiteral("/route-plan"));
    QQuickItem *above = scene.find(QStringLiteral("page:RoutePlannerPage"));
    QVERIFY(above);
    // Outside the shell the lookup gives null and does not fall back to the shell that is still
    // alive beneath the page.
    QCOMPARE(ShellScope::maybeOf(above), nullptr);
    QCOMPARE(ShellScope::read(above), nullptr);

    // In QML: the properties follow the item into the shell, read() records no dependency.
    QQmlComponent component(scene.view.engine());
    component.setData("import QtQuick\nimport Brontavela.Shell\nItem {\n"
                      "  property QtObject followed: ShellScope.maybeController\n"
                      "  property QtObject once: ShellScope.read()\n}\n", QUrl());
    // The caller owns what create() returns. The item has no visual parent yet, so it begins
    // outside any shell and both properties start as null.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *item = qobject_cast<QQuickItem *>(object.get());
    QCOMPARE(item->property("followed").value<QObject *>(), nullptr);
    ShellScope *scope = ShellScope::scopeOf(item);
    // Attached before the first move, so that each change of the controller is counted from zero.
    QSignalSpy changes(scope, &ShellScope::controllerChanged);
    // This changes the visual parent only; the unique_ptr still owns the item and destroys it
    // before the scene goes.
    item->setParentItem(scene.find(QStringLiteral("shellContent")));
    QCOMPARE(item->property("followed").value<QObject *>(), controller);
    // The binding on read() was evaluated once, while the item stood outside, and nothing makes it
    // run again. It keeps null although the controller can now be reached.
    QCOMPARE(item->property("once").value<QObject *>(), nullptr);
    QCOMPARE(changes.count(), 1);
    // Moving within the same shell is no change.
    item->setParentItem(page);
    QCOMPARE(changes.count(), 1);
    item->setParentItem(above);
    // The scope follows the item out again: the change is signalled a second time and the property
    // returns to null.
    QCOMPARE(item->property("followed").value<QObject *>(), nullptr);
    QCOMPARE(changes.count(), 2);
}

void TestShellView::signOutReturnsToLogin_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("account menu") << 1000;
    QTest::newRow("menu sheet") << 420;
}

void TestShellView::signOutReturnsToLogin()
{
    QFETCH(int, width);
    ShellScene scene;
    QVERIFY(scene.open({width, 700}));
    scene.controllers.latest->set(1, 1, QStringLiteral("Πωλητής Ένα"));
    scene.router()->go(QStringLiteral("/team"));
    QPointer<FakeShellController> controller = scene.controllers.latest;
    if (width >= 600) {
        QVERIFY(scene.click(QStringLiteral("shellAccount")));
        QObject *menu = scene.view.rootObject()->findChild<QObject *>(QStringLiteral("shellAccountMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(scene.text(QStringLiteral("accountName")), QStringLiteral("Πωλητής Ένα"));
        QVERIFY(!scene.find(QStringLiteral("accountName"))->isEnabled());
        scene.grab(QStringLiteral("shell_account_menu"));
        // The name is no action.
        QVERIFY(scene.click(QStringLiteral("accountName")));
        // The sign-out entry is in the same menu, so a press on the name that fell through to it
        // would show up here.
        QCOMPARE(scene.signOut.signOuts, 0);
        QVERIFY(scene.click(QStringLiteral("accountSignOut")));
    } else {
        QVERIFY(scene.click(QStringLiteral("bar:menu")));
        QTRY_VERIFY(scene.view.rootObject()->findChild<QObject *>(QStringLiteral("shellMenuSheet"))->property("opened").toBool());
        QVERIFY(scene.click(QStringLiteral("sheet:sign-out")));
    }
    // Signing out is asynchronous, so the count and then the location are waited for. The fake
    // backend clears the auth state, and the router answers that with /login.
    QTRY_COMPARE(scene.signOut.signOuts, 1);
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/login"));
    QVERIFY(scene.shown(QStringLiteral("page:LoginPage")));
    QVERIFY(!scene.find(QStringLiteral("appShell")));
    QTRY_VERIFY(!controller);
    QCOMPARE(scene.controllers.log().last(), QStringLiteral("dispose"));
}

// The narrow menu sheet left open while the window widens lay over the rail: its last entry, the
// sign-out, sat right under the account button and took a press meant for it.
void TestShellView::accountButtonAfterWidening()
{
    ShellScene scene;
    QVERIFY(scene.open({420, 800}));
    scene.controllers.latest->set(1, 1, QStringLiteral("Πωλητής Ένα"));
    QVERIFY(scene.click(QStringLiteral("bar:menu")));
    QObject *sheet = scene.view.rootObject()->findChild<QObject *>(QStringLiteral("shellMenuSheet"));
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->property("opened").toBool());
    // The same window is resized, not a new one opened: only then can a sheet opened in the narrow
    // layout meet the rail.
    scene.view.resize(1000, 800);
    QTRY_VERIFY(scene.shown(QStringLiteral("shellAccount")));
    QTest::qWait(300);
    QVERIFY(scene.click(QStringLiteral("shellAccount")));
    // A comparison with 0 passes immediately, so a wrong sign-out needs time to arrive before it
    // is made. The wait before the next such check has the same reason.
    QTest::qWait(200);
    QCOMPARE(scene.signOut.signOuts, 0);
    QVERIFY(!sheet->property("visible").toBool());
    QObject *menu = scene.view.rootObject()->findChild<QObject *>(QStringLiteral("shellAccountMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QTest::qWait(200);
    QCOMPARE(scene.signOut.signOuts, 0);
    QVERIFY(scene.find(QStringLiteral("appShell")));
    // The menu's entry, and only it, signs out.
    QVERIFY(scene.click(QStringLiteral("accountSignOut")));
    QTRY_COMPARE(scene.signOut.signOuts, 1);
}

// A light-mode change in the settings builds the interface and its shell anew: the map tab still
// opens with the filters it had; after a sign-out they are gone.
void TestShellView::mapFiltersOutliveARebuild()
{
    ShellScene scene;
    QVERIFY(scene.open({1000, 640}));
    // Without this the scene would not react to the light mode, and no rebuild would take place.
    scene.root.app()->followSettings(AppSettings::instance()); // as the application does
    QPointer<FakeShellController> first = scene.controllers.latest;
    first->current = someFilters();
    // Assigning current is a silent write to a field; set() is what notifies, so the filters
    // become known outside the controller before it is replaced.
    first->set(0, 0, QStringLiteral("Πωλητής Ένα")); // as the controller notifies after a filter edit
    QVERIFY(scene.click(QStringLiteral("tab:/settings")));
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/settings"));
    const bool light = AppSettings::instance()->light();
    AppSettings::instance()->update({.palette = std::nullopt, .light = !light, .lang = std::nullopt});
    // A new controller is the sign of the rebuild. If the old one is already deleted, first is
    // null, and the condition then holds only once latest points at a new one.
    QTRY_VERIFY(scene.controllers.latest != first);
    QTest::qWait(300); // the old interface fades out
    // Switches back, which also builds the interface a second time. It leaves the shared settings
    // as they were found, since cleanup() resets only the language.
    AppSettings::instance()->update({.palette = std::nullopt, .light = light, .lang = std::nullopt});
    QTRY_VERIFY(scene.shown(QStringLiteral("tab:/")));
    QTest::qWait(300);
    QVERIFY(scene.click(QStringLiteral("tab:/")));
    // The old controller is gone, so the category can be here only if the filters were handed on
    // through the rebuilds.
    QVERIFY2(scene.router()->location().contains(QStringLiteral("cat-7")), qPrintable(scene.router()->location()));

    QVERIFY(scene.click(QStringLiteral("shellAccount")));
    QTRY_VERIFY(scene.shown(QStringLiteral("accountSignOut")));
    QTest::qWait(200);
    QVERIFY(scene.click(QStringLiteral("accountSignOut")));
    QTRY_COMPARE(scene.signOut.signOuts, 1);
    QTRY_VERIFY(!scene.find(QStringLiteral("appShell")));
    // The map view remembered by the router must be cleared as well; removing the shell alone
    // would leave it for the next sign-in.
    QVERIFY(scene.router()->mapLocation().isEmpty());
}

// Supplies main() with the application object the scenes need. The include after it brings in
// moc's code for the Q_OBJECT class declared in this source file; without it the program would not
// link.
QTEST_MAIN(TestShellView)
#include "tst_shell_view.moc"
