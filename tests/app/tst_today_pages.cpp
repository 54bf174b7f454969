// The day pages under the real router and shell, over a real browse controller and a local
// backend: today's agenda and figures, the calling session from a row, the route planner (tick
// limit, order, save and reload, privacy, failed save, the discard dialog, directions through the
// link rules), the alert subscriptions and the notification a new business makes in a subscribed
// area, with grabs in both languages. Presses are real mouse clicks.
#include "alerts_page_model.h"
#include "app_cache.h"
#include "app_settings.h"
#include "auth_services.h"
#include "await_task.h"
#include "backend/backend_client.h"
#include "browse_controller.h"
#include "browse_shell_controller.h"
#include "external_link_opener.h"
#include "fake_clock.h"
#include "frame_scene.h"
#include "lead_repository.h"
#include "notifications_page_model.h"
#include "repository_clients.h"
#include "route_planner_model.h"
#include "shell_controller.h"
#include "shell_scope.h"
#include "test_backend.h"
#include "today_page_model.h"

#include <QFile>
#include <QNetworkProxy>
#include <QTest>
#include <QUrlQuery>

namespace {

const QString kSeller = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kMate = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kTeam = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000002");
const QString kCafe = QStringLiteral("e1000000-0000-0000-0000-000000000001");
const QString kOne = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const QString kTwo = QStringLiteral("e2000000-0000-0000-0000-000000000002");
const QString kThree = QStringLiteral("e2000000-0000-0000-0000-000000000003");
const QString kFour = QStringLiteral("e2000000-0000-0000-0000-000000000004");
const QString kFive = QStringLiteral("e2000000-0000-0000-0000-000000000005");
const QDate kRouteDay(2030, 3, 4);

QString stop(int i) { return QStringLiteral("e3000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')); }

void useLanguage(AppLang lang)
{
    AppSettings::instance()->update({.palette = std::nullopt, .light = std::nullopt, .lang = lang});
}

QStringList field(const QVariantList &rows, const QString &key)
{
    QStringList out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value(key).toString());
    return out;
}

} // namespace

class TestTodayPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void todayAgendaAndFigures_data();
    void todayAgendaAndFigures();
    void figuresAfterACallAndGoals();
    void countdownFollowsTheClock();
    void rowStartsTheCallingSession_data();
    void rowStartsTheCallingSession();
    void routePlannerFromToday();
    void routeTickLimitOrderSaveReload();
    void routePlannerFitsANarrowWindow();
    void routeFailedSaveAndDiscardDialog();
    void routeDirectionsThroughTheLinkRules();
    void alertsAndTheNotificationOfANewBusiness();
    void notificationsAndAlertsInEnglish();

private:
    struct Scene : FrameScene
    {
        bool open(QSize size) { return openSignedIn(size); }
        [[nodiscard]] BrowseController *controller() const
        {
            QQuickItem *shell = find(QStringLiteral("appShell"));
            return shell ? qobject_cast<BrowseController *>(ShellScope::maybeOf(find(QStringLiteral("shellContent"))))
                         : nullptr;
        }
        template <typename T>
        [[nodiscard]] T *model(const QString &page) const
        {
            QQuickItem *item = find(page);
            return item ? item->property("model").value<T *>() : nullptr;
        }
    };
    /** The shell on the today tab, the agenda and the controller's figures in. */
    bool openToday(Scene &scene, QSize size);
    /** The route planner pushed from the today page's button, its first load done. */
    RoutePlannerModel *openPlanner(Scene &scene);
    BackendClient *client(const QString &userId);
    QString sql(const QString &query);

    TestBackend m_backend;
    std::unique_ptr<FrameTestSettings> m_settings;
    RepositoryClients m_signIns{m_backend};
    std::map<QString, std::unique_ptr<BackendClient>> m_clients;
    FakeClock m_clock;
};

void TestTodayPages::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_settings = std::make_unique<FrameTestSettings>();
    AppCache::init();
    QByteArray setup;
    for (const char *path : {CONTROLLER_FIXTURE, TODAY_FIXTURE}) {
        QFile file(QString::fromUtf8(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        setup += file.readAll() + '\n';
    }
    QVERIFY2(m_backend.start(QString::fromUtf8(setup)), qPrintable(m_backend.errorString()));
    ShellServices::setControllerFactory([this] { return std::make_unique<BrowseShellController>(client(kSeller)); });
    AuthServices::setClient(client(kSeller));
}

void TestTodayPages::cleanupTestCase()
{
    AuthServices::setClient(nullptr);
    ShellServices::setControllerFactory({});
    m_clients.clear();
    m_backend.stop();
    AppCache::reset();
}

void TestTodayPages::cleanup()
{
    useLanguage(AppLang::el);
    Clock::setInstance(nullptr);
}

BackendClient *TestTodayPages::client(const QString &userId)
{
    auto &client = m_clients[userId];
    if (!client)
        client = m_signIns.clientFor(userId);
    return client.get();
}

QString TestTodayPages::sql(const QString &query)
{
    QString error;
    const QByteArray value = m_backend.value(query, &error);
    if (!error.isEmpty())
        qWarning() << error;
    return QString::fromUtf8(value);
}

bool TestTodayPages::openToday(Scene &scene, QSize size)
{
    if (!scene.open(size))
        return false;
    if (!QTest::qWaitFor([&] { return scene.controller() && scene.controller()->loaded(); }, 15000))
        return false;
    if (!scene.click(QStringLiteral("tab:/today")) && !scene.click(QStringLiteral("bar:/today")))
        return false;
    return QTest::qWaitFor([&] {
        auto *model = scene.model<TodayPageModel>(QStringLiteral("page:TodayPage"));
        return model && model->loaded() && !scene.controller()->myDay().isEmpty();
    }, 15000);
}

RoutePlannerModel *TestTodayPages::openPlanner(Scene &scene)
{
    if (!scene.click(QStringLiteral("openRoutePlanner")))
        return nullptr;
    if (!QTest::qWaitFor([&] {
            auto *model = scene.model<RoutePlannerModel>(QStringLiteral("page:RoutePlannerPage"));
            return model && !model->loading();
        }, 15000))
        return nullptr;
    return scene.model<RoutePlannerModel>(QStringLiteral("page:RoutePlannerPage"));
}

void TestTodayPages::todayAgendaAndFigures_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("grab");
    QTest::newRow("wide, Greek") << 1280 << false << "today_wide_el";
    QTest::newRow("wide, English") << 1280 << true << "today_wide_en";
    QTest::newRow("narrow, Greek") << 420 << false << "today_narrow_el";
    QTest::newRow("narrow, English") << 420 << true << "today_narrow_en";
}

void TestTodayPages::todayAgendaAndFigures()
{
    QFETCH(int, width);
    QFETCH(bool, english);
    QFETCH(QString, grab);
    useLanguage(english ? AppLang::en : AppLang::el);
    Scene scene;
    QVERIFY(openToday(scene, {width, 900}));
    auto *today = scene.model<TodayPageModel>(QStringLiteral("page:TodayPage"));

    // Overdue first, then today's callbacks; the appointments by time; the figures from my_day.
    QCOMPARE(field(today->callbacks(), QStringLiteral("businessId")), (QStringList{kOne, kTwo, kFive}));
    QCOMPARE(field(today->appointments(), QStringLiteral("businessId")), (QStringList{kThree, kFour}));
    QCOMPARE(today->overdueCount(), 1);
    const QVariantMap overdue = today->callbacks().at(0).toMap();
    QVERIFY(overdue.value(QStringLiteral("overdue")).toBool());
    QVERIFY(overdue.value(QStringLiteral("when")).toString().startsWith(english ? QStringLiteral("since ") : QStringLiteral("από ")));
    QCOMPARE(today->callbacks().at(2).toMap().value(QStringLiteral("detail")).toString(),
             (english ? QStringLiteral("Bakery") : QStringLiteral("Φούρνος")) + QStringLiteral(" · Ζωγράφου · «μετά τις 5»"));
    QCOMPARE(today->appointments().at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("1. Καφέ Τρία"));
    QCOMPARE(today->appointments().at(0).toMap().value(QStringLiteral("detail")).toString(), QStringLiteral("Αθήνα · δείγματα"));
    QCOMPARE(scene.text(QStringLiteral("todayHeadline")).endsWith(QStringLiteral(", Seller A 👋")), true);
    QVERIFY(scene.shown(QStringLiteral("startCalls")));
    QVERIFY(scene.shown(QStringLiteral("callback_") + kOne));
    QVERIFY(scene.shown(QStringLiteral("appointment_") + kFour));
    QVERIFY(scene.shown(QStringLiteral("goalRing")));
    scene.grab(grab);
}

void TestTodayPages::figuresAfterACallAndGoals()
{
    Scene scene;
    QVERIFY(openToday(scene, {1280, 900}));
    auto *today = scene.model<TodayPageModel>(QStringLiteral("page:TodayPage"));
    BrowseController *controller = scene.controller();
    sql(QStringLiteral("delete from public.call_log"));
    const auto refreshed = [&] {
        QVERIFY(scene.click(QStringLiteral("todayRefresh")));
        QTRY_VERIFY_WITH_TIMEOUT(!today->refreshing(), 10000);
    };
    refreshed();
    QCOMPARE(today->callsValue(), QStringLiteral("0 / 40"));
    QCOMPARE(scene.text(QStringLiteral("goalRingText")), QStringLiteral("0%"));

    // A call through the controller counts at once in the figure; the ring follows the goal.
    const std::optional<QString> call = awaitTask(controller->logCall(kOne));
    QVERIFY(call);
    QTRY_COMPARE_WITH_TIMEOUT(today->callsValue(), QStringLiteral("1 / 40"), 10000);
    QCOMPARE(scene.text(QStringLiteral("goalRingText")), QStringLiteral("3%"));
    QVERIFY(!today->goalReached());

    struct Goal { int goal; QString calls; QString percent; bool reached; };
    for (const Goal &goal : {Goal{4, "1 / 4", "25%", false}, Goal{1, "1 / 1", "100%", true}}) {
        sql(QStringLiteral("update public.teams set daily_call_goal = %1").arg(goal.goal));
        refreshed();
        QCOMPARE(today->callsValue(), goal.calls);
        QCOMPARE(scene.text(QStringLiteral("goalRingText")), goal.percent);
        QCOMPARE(today->goalReached(), goal.reached);
        if (goal.reached)
            scene.grab(QStringLiteral("today_goal_reached"));
    }
    sql(QStringLiteral("update public.teams set daily_call_goal = 40"));
    sql(QStringLiteral("delete from public.call_log"));
}

void TestTodayPages::countdownFollowsTheClock()
{
    const QDateTime due = QDateTime::fromString(
        sql(QStringLiteral("select to_char(appointment_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') "
                           "from public.business_status where business_id = '%1'").arg(kThree)), Qt::ISODate);
    QVERIFY(due.isValid());
    m_clock.set(due.addSecs(-30 * 60));
    Clock::setInstance(&m_clock);
    Scene scene;
    QVERIFY(openToday(scene, {1280, 900}));
    auto *today = scene.model<TodayPageModel>(QStringLiteral("page:TodayPage"));
    const QVariantMap first = today->appointments().at(0).toMap();
    QVERIFY(first.value(QStringLiteral("soon")).toBool());
    QCOMPARE(first.value(QStringLiteral("countdown")).toString(), QStringLiteral("σε 30 λεπτά"));
    const QTime local = due.toLocalTime().time();
    QCOMPARE(first.value(QStringLiteral("time")).toString(), local.toString(QStringLiteral("HH:mm")));
    // The second one, 2 h 30 min later, is too far ahead.
    QVERIFY(!today->appointments().at(1).toMap().value(QStringLiteral("soon")).toBool());
    QVERIFY(scene.shown(QStringLiteral("countdown")));
    scene.grab(QStringLiteral("today_countdown"));
}

void TestTodayPages::rowStartsTheCallingSession_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("length");
    QTest::newRow("the second appointment") << QStringLiteral("appointment_") + kFour << kFour << 1 << 2;
    QTest::newRow("a callback of today") << QStringLiteral("callback_") + kTwo << kTwo << 1 << 3;
    QTest::newRow("the start button") << QStringLiteral("startCalls") << kOne << 0 << 3;
}

void TestTodayPages::rowStartsTheCallingSession()
{
    QFETCH(QString, row);
    QFETCH(QString, focused);
    QFETCH(int, index);
    QFETCH(int, length);
    Scene scene;
    QVERIFY(openToday(scene, {1280, 900}));
    BrowseController *controller = scene.controller();
    QVERIFY(scene.click(row));
    QVERIFY(controller->inSession());
    QCOMPARE(controller->sessionIndex(), index);
    QCOMPARE(controller->sessionLength(), length);
    // The map of the current filters; the map page then takes the focus and selects the business.
    QCOMPARE(scene.router()->tabPath(), QStringLiteral("/"));
    QTRY_VERIFY_WITH_TIMEOUT(controller->selectedIdText() == focused || (controller->pendingFocus() && controller->pendingFocus()->id == focused), 10000);
    controller->stopSession();
}

void TestTodayPages::routePlannerFromToday()
{
    Scene scene;
    QVERIFY(openToday(scene, {1280, 900}));
    RoutePlannerModel *planner = openPlanner(scene);
    QVERIFY(planner);
    QCOMPARE(scene.router()->location(), QStringLiteral("/route-plan"));
    // Today's two appointments, both ticked, numbered, on the map joined by the line.
    QCOMPARE(planner->stopIds(), (QStringList{kThree, kFour}));
    QVERIFY(scene.text(QStringLiteral("routeHeadline")).endsWith(QStringLiteral(" · 2/30")));
    QTRY_VERIFY(scene.shown(QStringLiteral("routeMapView")));
    QVERIFY(scene.shown(QStringLiteral("routeLine")));
    QCOMPARE(scene.find(QStringLiteral("routeMarkers"))->property("itemCount").toInt(), 2);
    QVERIFY(!scene.find(QStringLiteral("stopGroup_4")));
    scene.grab(QStringLiteral("route_today_el"));

    // Unticking the first renumbers the second; one stop is centred at zoom 14 without a line.
    QVERIFY(scene.click(QStringLiteral("tick_") + kThree));
    QVERIFY(planner->dirty());
    QCOMPARE(field(planner->rows(), QStringLiteral("title")), (QStringList{QStringLiteral("Καφέ Τρία"), QStringLiteral("1. Καφέ Τέσσερα")}));
    QTRY_VERIFY(scene.shown(QStringLiteral("routeMapView")));
    QTRY_COMPARE(scene.find(QStringLiteral("routeMapView"))->property("zoom").toDouble(), 14.0);
    QVERIFY(!scene.shown(QStringLiteral("routeLine")));

    // Back with unsaved changes asks; leaving drops them knowingly and shows the today tab.
    QVERIFY(scene.click(QStringLiteral("backButton")));
    QTRY_VERIFY(scene.shown(QStringLiteral("discardQuestion")));
    QVERIFY(scene.click(QStringLiteral("discardLeave")));
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/today"));
}

void TestTodayPages::routePlannerFitsANarrowWindow()
{
    Scene scene;
    QVERIFY(openToday(scene, {420, 800}));
    RoutePlannerModel *planner = openPlanner(scene);
    QVERIFY(planner);
    // Nothing of the page may lie past the window's right edge: the buttons wrap instead.
    for (const QString &name : {QStringLiteral("saveRoute"), QStringLiteral("openDirections"), QStringLiteral("routeHeadline")}) {
        QQuickItem *item = scene.find(name);
        QVERIFY2(item, qPrintable(name));
        const QRectF box = item->mapRectToScene(item->boundingRect());
        QVERIFY2(box.left() >= 0 && box.right() <= 420, qPrintable(QStringLiteral("%1 lies at %2…%3").arg(name).arg(box.left()).arg(box.right())));
    }
    scene.grab(QStringLiteral("route_narrow_el"));
}

void TestTodayPages::routeTickLimitOrderSaveReload()
{
    useLanguage(AppLang::en);
    Scene scene;
    QVERIFY(openToday(scene, {1280, 1000}));
    RoutePlannerModel *planner = openPlanner(scene);
    QVERIFY(planner);
    planner->setDay(kRouteDay);
    QTRY_VERIFY_WITH_TIMEOUT(!planner->loading(), 10000);

    // 35 appointments: the first 30 ticked; a 31st is refused and says why.
    QCOMPARE(planner->entryCount(), 35);
    QCOMPARE(planner->stopCount(), 30);
    QCOMPARE(planner->stopIds().constLast(), stop(30));
    QVERIFY(scene.text(QStringLiteral("routeHeadline")).startsWith(QStringLiteral("4/3/2030 · 30/30")));
    QVERIFY(scene.shown(QStringLiteral("stopGroup_28")));
    QVERIFY(scene.reveal(QStringLiteral("routeList"), QStringLiteral("tick_") + stop(31)));
    QVERIFY(scene.click(QStringLiteral("tick_") + stop(31)));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), QStringLiteral("Up to 30 stops per route."));
    QCOMPARE(planner->stopCount(), 30);
    QVERIFY(!planner->dirty());
    QVERIFY(!scene.find(QStringLiteral("tick_") + stop(31))->property("checked").toBool());
    // The appointment without an address: its time, " · " and nothing.
    QVERIFY(planner->rows().at(1).toMap().value(QStringLiteral("subtitle")).toString().endsWith(QStringLiteral(" · ")));
    scene.grab(QStringLiteral("route_35_en"));

    // Drop ten stops, then drag the third row below the fourth by its handle.
    for (int i = 21; i <= 30; ++i)
        QVERIFY(planner->setTicked(stop(i), false));
    QVERIFY(scene.reveal(QStringLiteral("routeList"), QStringLiteral("drag_") + stop(3)));
    QQuickItem *handle = scene.find(QStringLiteral("drag_") + stop(3));
    QVERIFY(handle);
    const QPoint from = handle->mapToScene(handle->boundingRect().center()).toPoint();
    QTest::mousePress(&scene.view, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(&scene.view, from + QPoint(0, step * 9));
    QTest::mouseRelease(&scene.view, Qt::LeftButton, {}, from + QPoint(0, 72));
    QStringList expected;
    for (int i : {1, 2, 4, 3})
        expected << stop(i);
    for (int i = 5; i <= 20; ++i)
        expected << stop(i);
    QCOMPARE(planner->stopIds(), expected);
    QVERIFY(scene.text(QStringLiteral("routeHeadline")).endsWith(QStringLiteral(" · 20/30")));

    QVERIFY(scene.reveal(QStringLiteral("routeList"), QStringLiteral("saveRoute")));
    QVERIFY(scene.click(QStringLiteral("saveRoute")));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), QStringLiteral("Personal route saved"));
    QVERIFY(!planner->dirty());

    // Saved for this user: a new planner loads the same order; a teammate sees no saved route.
    auto again = std::make_unique<RoutePlannerModel>(std::make_shared<const LeadRepository>(client(kSeller)), kRouteDay);
    awaitTask(again->loadNow());
    QCOMPARE(again->stopIds(), expected);
    LeadRepository mate(client(kMate));
    QCOMPARE(awaitTask(mate.savedRoute(kRouteDay, kTeam)), std::optional<QStringList>());
    auto mates = std::make_unique<RoutePlannerModel>(std::make_shared<const LeadRepository>(client(kMate)), kRouteDay);
    awaitTask(mates->loadNow());
    QCOMPARE(mates->stopCount(), 30);

    // An empty saved route stays empty on the next load.
    for (const QString &id : expected)
        QVERIFY(again->setTicked(id, false));
    QVERIFY(awaitTask(again->saveNow()));
    awaitTask(again->loadNow());
    QCOMPARE(again->stopCount(), 0);
    QCOMPARE(again->entryCount(), 35);
    sql(QStringLiteral("delete from public.personal_routes"));
}

void TestTodayPages::routeFailedSaveAndDiscardDialog()
{
    Scene scene;
    QVERIFY(openToday(scene, {1280, 900}));
    RoutePlannerModel *planner = openPlanner(scene);
    QVERIFY(planner);
    planner->move(1, 0);
    QCOMPARE(planner->stopIds(), (QStringList{kFour, kThree}));
    QVERIFY(planner->dirty());

    // The backend refuses the save: the order stays on screen, unsaved, and the page says so.
    sql(QStringLiteral("insert into public.test_refuse_route values (true)"));
    QVERIFY(scene.click(QStringLiteral("saveRoute")));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")),
                 QStringLiteral("Η αποθήκευση απέτυχε. Έλεγξε αν άλλαξαν τα ραντεβού και δοκίμασε ξανά."));
    QTRY_VERIFY(!planner->saving());
    QVERIFY(planner->dirty());
    QCOMPARE(planner->stopIds(), (QStringList{kFour, kThree}));
    QCOMPARE(sql(QStringLiteral("select count(*) from public.personal_routes")), QStringLiteral("0"));
    sql(QStringLiteral("delete from public.test_refuse_route"));

    // Escape, the back button and the day picker all ask first; "Ακύρωση" keeps page and changes.
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    QTRY_VERIFY(scene.shown(QStringLiteral("discardQuestion")));
    QTest::qWait(600); // the dialog's opening transition
    scene.grab(QStringLiteral("route_discard_el"));
    QVERIFY(scene.click(QStringLiteral("discardCancel")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("discardQuestion")));
    QCOMPARE(scene.router()->location(), QStringLiteral("/route-plan"));
    QCOMPARE(planner->stopIds(), (QStringList{kFour, kThree}));
    QVERIFY(scene.click(QStringLiteral("chooseDay")));
    QTRY_VERIFY(scene.shown(QStringLiteral("discardQuestion")));
    QVERIFY(!scene.shown(QStringLiteral("dayPickerGrid")));
    QVERIFY(scene.click(QStringLiteral("discardCancel")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("discardQuestion")));
    // "Έξοδος" towards another day, then the picker cancelled: the edits are still there, still unsaved.
    QVERIFY(scene.click(QStringLiteral("chooseDay")));
    QTRY_VERIFY(scene.shown(QStringLiteral("discardQuestion")));
    QVERIFY(scene.click(QStringLiteral("discardLeave")));
    QTRY_VERIFY(scene.shown(QStringLiteral("dayPickerGrid")));
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    QTRY_VERIFY(!scene.shown(QStringLiteral("dayPickerGrid")));
    QVERIFY(planner->dirty());
    QCOMPARE(planner->stopIds(), (QStringList{kFour, kThree}));

    // Saved now; without changes back leaves at once.
    QVERIFY(scene.click(QStringLiteral("saveRoute")));
    QTRY_VERIFY(!planner->dirty());
    QCOMPARE(sql(QStringLiteral("select business_ids::text from public.personal_routes")),
             QStringLiteral("{%1,%2}").arg(kFour, kThree));
    QVERIFY(scene.click(QStringLiteral("chooseDay")));
    QTRY_VERIFY(scene.shown(QStringLiteral("dayPickerGrid")));
    QTest::qWait(600); // the dialog's opening transition
    scene.grab(QStringLiteral("route_day_picker_el"));
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    QTRY_VERIFY(!scene.shown(QStringLiteral("dayPickerGrid")));
    QVERIFY(scene.click(QStringLiteral("backButton")));
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/today"));
    QVERIFY(!scene.shown(QStringLiteral("discardQuestion")));
    sql(QStringLiteral("delete from public.personal_routes"));

    // A day without appointments has nothing to save: the button is off and a press stores nothing.
    planner = openPlanner(scene);
    QVERIFY(planner);
    planner->setDay(kRouteDay.addYears(5));
    QTRY_VERIFY(!planner->loading());
    QCOMPARE(planner->stopCount(), 0);
    QVERIFY(!scene.find(QStringLiteral("saveRoute"))->isEnabled());
    QVERIFY(scene.click(QStringLiteral("saveRoute")));
    QTest::qWait(200);
    QCOMPARE(sql(QStringLiteral("select count(*) from public.personal_routes")), QStringLiteral("0"));
}

void TestTodayPages::routeDirectionsThroughTheLinkRules()
{
    Scene scene;
    QVERIFY(openToday(scene, {1280, 1000}));
    RoutePlannerModel *planner = openPlanner(scene);
    QVERIFY(planner);
    RecordingLauncher launcher;
    auto *opener = qobject_cast<ExternalLinkOpener *>(scene.find(QStringLiteral("page:RoutePlannerPage"))
                                                         ->property("opener").value<QObject *>());
    QVERIFY(opener);
    opener->setLauncher(&launcher);
    planner->setDay(kRouteDay);
    QTRY_VERIFY_WITH_TIMEOUT(!planner->loading(), 10000);
    for (int i = 7; i <= 30; ++i)
        planner->setTicked(stop(i), false);

    // Six stops: the first group ends at stop 4, the 5–6 button at stop 6 with stop 5 on the way.
    QVERIFY(scene.click(QStringLiteral("openDirections")));
    QTRY_COMPARE(launcher.opened.size(), 1);
    QVERIFY(scene.click(QStringLiteral("stopGroup_4")));
    QTRY_COMPARE(launcher.opened.size(), 2);
    const auto point = [&](int i) {
        return sql(QStringLiteral("select to_char(lat, 'FM90.000000') || ',' || to_char(lng, 'FM90.000000') "
                                  "from public.businesses where id = '%1'").arg(stop(i)));
    };
    const QUrlQuery first(launcher.opened.at(0));
    QCOMPARE(launcher.opened.at(0).host(), QStringLiteral("www.google.com"));
    QCOMPARE(first.queryItemValue(QStringLiteral("destination"), QUrl::FullyDecoded), point(4));
    QCOMPARE(first.queryItemValue(QStringLiteral("waypoints"), QUrl::FullyDecoded),
             QStringList({point(1), point(2), point(3)}).join(u'|'));
    const QUrlQuery second(launcher.opened.at(1));
    QCOMPARE(second.queryItemValue(QStringLiteral("destination"), QUrl::FullyDecoded), point(6));
    QCOMPARE(second.queryItemValue(QStringLiteral("waypoints"), QUrl::FullyDecoded), point(5));
    QVERIFY(!scene.shown(QStringLiteral("externalLinkDialog")));
    planner->discardChanges();
}

void TestTodayPages::alertsAndTheNotificationOfANewBusiness()
{
    Scene scene;
    QVERIFY(openToday(scene, {1280, 900}));
    BrowseController *controller = scene.controller();
    QVERIFY(scene.click(QStringLiteral("tab:/notifications")));
    QTRY_VERIFY(scene.shown(QStringLiteral("notificationsEmpty")));
    QVERIFY(!scene.shown(QStringLiteral("markAllRead")));
    scene.grab(QStringLiteral("notifications_empty_el"));

    // A new subscription starts with the seller's areas ticked and no category.
    QVERIFY(scene.click(QStringLiteral("openAlerts")));
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/alerts"));
    auto *alerts = scene.model<AlertsPageModel>(QStringLiteral("page:AlertsPage"));
    QTRY_VERIFY_WITH_TIMEOUT(alerts && alerts->loaded(), 10000);
    QVERIFY(scene.shown(QStringLiteral("alertsEmpty")));
    QVERIFY(scene.click(QStringLiteral("newSubscription")));
    QTRY_VERIFY(scene.shown(QStringLiteral("alertDialogFields")));
    QTest::qWait(600); // the dialog's opening transition
    scene.grab(QStringLiteral("alerts_dialog_el"));
    QVERIFY(scene.click(QStringLiteral("alertSave")));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), QStringLiteral("Η ειδοποίηση αποθηκεύτηκε"));
    QTRY_VERIFY(!scene.shown(QStringLiteral("alertDialogFields")));
    QCOMPARE(alerts->subscriptions().size(), qsizetype(1));
    const AlertSubscription saved = alerts->subscriptions().at(0);
    QCOMPARE(saved.areaIds, QStringList{kAthens});
    QVERIFY(saved.categoryIds.isEmpty());
    QVERIFY(saved.active);
    QTRY_COMPARE(scene.text(QStringLiteral("subscriptionAreas")), QStringLiteral("Περιοχές: Αθήνα"));
    QCOMPARE(scene.text(QStringLiteral("subscriptionCategories")), QStringLiteral("Κατηγορίες: όλες"));

    // Switched off and on again: the switch shows what was stored.
    QVERIFY(scene.click(QStringLiteral("subscriptionActive")));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), QStringLiteral("Απενεργοποιήθηκε"));
    QTRY_VERIFY(!alerts->subscriptions().at(0).active);
    QCOMPARE(alerts->subscriptions().at(0).areaIds, QStringList{kAthens});
    QVERIFY(scene.click(QStringLiteral("subscriptionActive")));
    QTRY_VERIFY(alerts->subscriptions().at(0).active);
    scene.grab(QStringLiteral("alerts_el"));
    QVERIFY(scene.click(QStringLiteral("backButton")));
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/notifications"));

    // A new business in Athens reaches the page and the badge through the change feed; one in
    // Thessaly does not.
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into public.businesses (id, name, category_id, area_id, lat, lng) values "
        "('e4000000-0000-0000-0000-000000000001', 'Νέο Καφέ', '%1', '%2', 37.99, 23.73), "
        "('e4000000-0000-0000-0000-000000000002', 'Μακρινό', '%1', 'e0000000-0000-0000-0000-000000000004', 39.6, 22.4)")
                               .arg(kCafe, kAthens)));
    QTRY_COMPARE_WITH_TIMEOUT(controller->unreadCount(), 1, 15000);
    auto *notifications = scene.model<NotificationsPageModel>(QStringLiteral("page:NotificationsPage"));
    QTRY_COMPARE(notifications->rows().size(), qsizetype(1));
    const QString id = notifications->rows().at(0).toMap().value(QStringLiteral("id")).toString();
    QVERIFY(notifications->rows().at(0).toMap().value(QStringLiteral("subtitle")).toString()
                .startsWith(QStringLiteral("Καφετέρια · Αθήνα · χωρίς τηλέφωνο ακόμα\n")));
    QTRY_VERIFY(scene.shown(QStringLiteral("railBadge:/notifications")));
    QVERIFY(scene.shown(QStringLiteral("markAllRead")));
    scene.grab(QStringLiteral("notifications_el"));

    // Opening it marks it read and shows the business on the map.
    QVERIFY(scene.click(QStringLiteral("notification_") + id));
    QTRY_COMPARE(scene.router()->tabPath(), QStringLiteral("/"));
    QCOMPARE(controller->unreadCount(), 0);
    QVERIFY(!sql(QStringLiteral("select read_at from public.notifications where id = '%1'").arg(id)).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(controller->selectedIdText() == u"e4000000-0000-0000-0000-000000000001", 10000);
    QTRY_VERIFY(scene.router()->location().contains(QStringLiteral("b=e4000000-0000-0000-0000-000000000001")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("railBadge:/notifications")));

    // Deleting the subscription.
    scene.router()->push(QStringLiteral("/alerts"));
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/alerts"));
    alerts = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((alerts = scene.model<AlertsPageModel>(QStringLiteral("page:AlertsPage"))) && alerts->loaded(), 10000);
    QVERIFY(scene.click(QStringLiteral("deleteSubscription")));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), QStringLiteral("Η ειδοποίηση διαγράφηκε"));
    QVERIFY(alerts->subscriptions().isEmpty());
    sql(QStringLiteral("delete from public.notifications"));
}

void TestTodayPages::notificationsAndAlertsInEnglish()
{
    useLanguage(AppLang::en);
    sql(QStringLiteral("delete from public.notifications; delete from public.alert_subscriptions"));
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into public.alert_subscriptions (user_id, team_id, area_ids, category_ids) values "
        "('%1', '%2', '{}', '{%3}');"
        "insert into public.notifications (user_id, business_id, read_at) values "
        "('%1', '%4', null), ('%1', '%5', now())").arg(kSeller, kTeam, kCafe, kOne, kTwo)));
    Scene scene;
    QVERIFY(openToday(scene, {1280, 800}));
    QVERIFY(scene.click(QStringLiteral("tab:/notifications")));
    auto *notifications = scene.model<NotificationsPageModel>(QStringLiteral("page:NotificationsPage"));
    QTRY_COMPARE(notifications->rows().size(), qsizetype(2));
    QCOMPARE(notifications->unreadCount(), 1);
    QTRY_VERIFY(scene.shown(QStringLiteral("markAllRead")));
    scene.grab(QStringLiteral("notifications_en"));

    // "All read" clears the count and the shell's badge.
    QVERIFY(scene.click(QStringLiteral("markAllRead")));
    QTRY_COMPARE(scene.controller()->unreadCount(), 0);
    QTRY_VERIFY(!scene.shown(QStringLiteral("markAllRead")));
    QVERIFY(!scene.shown(QStringLiteral("railBadge:/notifications")));

    QVERIFY(scene.click(QStringLiteral("openAlerts")));
    QTRY_COMPARE(scene.router()->location(), QStringLiteral("/alerts"));
    auto *alerts = scene.model<AlertsPageModel>(QStringLiteral("page:AlertsPage"));
    QTRY_VERIFY_WITH_TIMEOUT(alerts && alerts->loaded(), 10000);
    QTRY_COMPARE(scene.text(QStringLiteral("subscriptionAreas")), QStringLiteral("Areas: all of Greece"));
    QCOMPARE(scene.text(QStringLiteral("subscriptionCategories")), QStringLiteral("Categories: Καφετέρια") /* stored names, untranslated */);
    scene.grab(QStringLiteral("alerts_en"));
    sql(QStringLiteral("delete from public.notifications; delete from public.alert_subscriptions"));
}

QTEST_MAIN(TestTodayPages)
#include "tst_today_pages.moc"
