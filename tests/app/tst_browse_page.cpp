// The map page under the real router and shell, over a real browse controller and a local
// backend with a small catalogue: map and list, the selected business's panel or sheet, filters
// from the location, the undo chip, the loss of the connection, the list's order and badges, and
// grabs wide and narrow in both languages. Every press is a real mouse click.
#include "app_cache.h"
#include "app_settings.h"
#include "await_task.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "browse_controller.h"
#include "browse_page_model.h"
#include "browse_shell_controller.h"
#include "frame_scene.h"
#include "shell_controller.h"
#include "test_backend.h"
#include "widgets_setup.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTest>

namespace {

const QString kSeller = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kCafe = QStringLiteral("e1000000-0000-0000-0000-000000000001");
const QString kOne = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000002");

void useLanguage(AppLang lang)
{
    AppSettings::instance()->update({.palette = std::nullopt, .light = std::nullopt, .lang = lang});
}

} // namespace

class TestBrowsePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void layoutAndGrabs_data();
    void layoutAndGrabs();
    void mapListSwitchAndListOrder();
    void selectionOpensThePanel_data();
    void selectionOpensThePanel();
    void filtersFromTheLocation();
    void pageModelLocationCycle();
    void cardWidth_data();
    void cardWidth();
    void undoChip();
    void controllerAfterTheMap();
    void connectionLoss();

private:
    /** A signed-in shell whose controller is a real one over the seller's client. */
    struct Scene : FrameScene
    {
        bool open(QSize size) { return openSignedIn(size); }
        [[nodiscard]] BrowseController *controller() const
        {
            QQuickItem *page = find(QStringLiteral("page:BrowsePage"));
            return page ? qobject_cast<BrowseController *>(page->property("controller").value<QObject *>()) : nullptr;
        }
        [[nodiscard]] BrowsePageModel *model() const
        {
            QQuickItem *page = find(QStringLiteral("page:BrowsePage"));
            return page ? page->property("model").value<BrowsePageModel *>() : nullptr;
        }
        [[nodiscard]] QString text(const QString &name) const
        {
            QQuickItem *item = find(name);
            return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
        }
        /** Loaded, with the map's first answer in. */
        bool settled() const
        {
            BrowseController *c = controller();
            return c && c->loaded() && !c->loading() && !c->mapPins().isEmpty();
        }
    };
    bool openSettled(Scene &scene, QSize size);
    BackendClient *client();

    TestBackend m_backend;
    std::unique_ptr<FrameTestSettings> m_settings;
    std::unique_ptr<MemorySessionStorage> m_storage;
    std::unique_ptr<BackendClient> m_client;
};

void TestBrowsePage::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_settings = std::make_unique<FrameTestSettings>();
    AppCache::init();
    QFile fixture(QStringLiteral(CONTROLLER_FIXTURE));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY2(m_backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(m_backend.errorString()));
    ShellServices::setControllerFactory([this] { return std::make_unique<BrowseShellController>(client()); });
}

void TestBrowsePage::cleanupTestCase()
{
    ShellServices::setControllerFactory({});
    m_client.reset();
    m_backend.stop();
    AppCache::reset();
}

void TestBrowsePage::cleanup()
{
    useLanguage(AppLang::el);
}

BackendClient *TestBrowsePage::client()
{
    if (m_client)
        return m_client.get();
    m_storage = std::make_unique<MemorySessionStorage>();
    const QJsonObject session{{"access_token", QString::fromLatin1(m_backend.userToken(kSeller, 3600))},
                              {"refresh_token", "unused"}, {"token_type", "bearer"}, {"expires_in", 3600},
                              {"expires_at", QDateTime::currentSecsSinceEpoch() + 3600},
                              {"user", QJsonObject{{"id", kSeller}}}};
    awaitTask(m_storage->persistSession(QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact))));
    BackendClient::Config config;
    config.baseUrl = m_backend.baseUrl();
    config.anonKey = QString::fromLatin1(m_backend.anonKey());
    config.sessionStorage = m_storage.get();
    config.autoRefresh = false;
    config.readRetries = 0;
    m_client = std::make_unique<BackendClient>(config);
    awaitTask(m_client->initialize());
    return m_client.get();
}

bool TestBrowsePage::openSettled(Scene &scene, QSize size)
{
    if (!scene.open(size))
        return false;
    if (!QTest::qWaitFor([&] { return scene.settled(); }, 15000))
        return false;
    QTest::qWait(100);
    return true;
}

void TestBrowsePage::layoutAndGrabs_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QString>("grab");
    QTest::newRow("wide, Greek") << 1280 << false << true << "browse_wide_el";
    QTest::newRow("wide, English") << 1280 << true << true << "browse_wide_en";
    QTest::newRow("narrow, Greek") << 420 << false << false << "browse_narrow_el";
    QTest::newRow("narrow, English") << 420 << true << false << "browse_narrow_en";
    // The page (not the window) decides: with the 85 px rail a 985 window leaves 900 for the page.
    QTest::newRow("page exactly 900") << 985 << false << true << "";
    QTest::newRow("page 899") << 984 << false << false << "";
}

void TestBrowsePage::layoutAndGrabs()
{
    QFETCH(int, width);
    QFETCH(bool, english);
    QFETCH(bool, wide);
    QFETCH(QString, grab);
    useLanguage(english ? AppLang::en : AppLang::el);
    Scene scene;
    QVERIFY(openSettled(scene, {width, 760}));

    QCOMPARE(scene.shown(QStringLiteral("chipsBar")), wide);
    QCOMPARE(scene.shown(QStringLiteral("legend")), wide);
    QCOMPARE(scene.shown(QStringLiteral("filterButton")), !wide);
    QVERIFY(scene.shown(QStringLiteral("searchBox")));
    QVERIFY(scene.shown(QStringLiteral("countsBar")));
    QVERIFY(scene.shown(QStringLiteral("businessMap")));
    QVERIFY(!scene.shown(QStringLiteral("businessList")));
    // The seller's catalogue around Athens is on the map.
    QCOMPARE(scene.controller()->mapPins().size(), qsizetype(5));
    if (wide)
        QCOMPARE(scene.find(QStringLiteral("connectionChip"))->property("label").toString(),
                 english ? QStringLiteral("Connected") : QStringLiteral("Συνδεδεμένο"));
    if (!grab.isEmpty())
        scene.grab(grab);
}

void TestBrowsePage::mapListSwitchAndListOrder()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 760}));
    QVERIFY(scene.click(QStringLiteral("viewList")));
    QVERIFY(scene.router()->location().contains(QStringLiteral("view=list")));
    QTRY_VERIFY(scene.shown(QStringLiteral("businessList")));
    QVERIFY(!scene.shown(QStringLiteral("businessMap")));
    QVERIFY(!scene.shown(QStringLiteral("countsBar")));
    QTRY_COMPARE(scene.model()->list()->rowCount(), 5);

    // By name in code units; the row's badge carries its status, the one with a callback says so.
    const QStringList expected{QStringLiteral("Καφέ Ένα"), QStringLiteral("Καφέ Τέσσερα"), QStringLiteral("Καφέ Τρία"),
                               QStringLiteral("Φούρνος Δύο"), QStringLiteral("Φούρνος Πέντε")};
    QStringList names;
    BusinessListModel *list = scene.model()->list();
    for (int i = 0; i < list->rowCount(); ++i)
        names << list->data(list->index(i), BusinessListModel::NameRole).toString();
    QCOMPARE(names, expected);
    QCOMPARE(list->data(list->index(0), BusinessListModel::StatusRole).toString(), QStringLiteral("open"));
    QVERIFY(list->data(list->index(4), BusinessListModel::CallbackRole).toString().startsWith(QStringLiteral("Επανάκληση ")));
    QVERIFY(list->data(list->index(0), BusinessListModel::CallbackRole).toString().isEmpty());
    QCOMPARE(list->data(list->index(0), BusinessListModel::PhoneRole).toString(), QStringLiteral("2101000001"));
    QCOMPARE(list->data(list->index(0), BusinessListModel::SubtitleRole).toString(), QStringLiteral("Καφετέρια · Αθήνα"));
    QCOMPARE(scene.text(QStringLiteral("listHeader")), QStringLiteral("5 επιχειρήσεις στο ορατό τμήμα του χάρτη"));
    QVERIFY(scene.shown(QStringLiteral("row_") + kOne));
    scene.grab(QStringLiteral("browse_list_el"));

    // "Κλήσεις με τη σειρά": a session over the rows in that order, the first one selected.
    QVERIFY(scene.click(QStringLiteral("callInOrder")));
    QVERIFY(scene.controller()->inSession());
    QCOMPARE(scene.controller()->sessionLength(), 5);
    QCOMPARE(scene.model()->selectedId(), kOne);
    scene.controller()->stopSession();

    QVERIFY(scene.click(QStringLiteral("viewMap")));
    QVERIFY(!scene.router()->location().contains(QStringLiteral("view=list")));
    QVERIFY(scene.shown(QStringLiteral("businessMap")));
    QVERIFY(!scene.shown(QStringLiteral("businessList")));
}

void TestBrowsePage::selectionOpensThePanel_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("slot");
    QTest::newRow("wide: side panel") << 1280 << "cardPanel";
    QTest::newRow("narrow: sheet") << 420 << "cardSheet";
}

void TestBrowsePage::selectionOpensThePanel()
{
    QFETCH(int, width);
    QFETCH(QString, slot);
    Scene scene;
    QVERIFY(openSettled(scene, {width, 760}));
    QVERIFY(!scene.shown(QStringLiteral("cardPanel")));
    QVERIFY(!scene.shown(QStringLiteral("cardSheet")));

    // From the list: a tap on a row selects it through the location.
    QVERIFY(scene.click(QStringLiteral("viewList")));
    QTRY_VERIFY(scene.shown(QStringLiteral("row_") + kOne));
    QVERIFY(scene.click(QStringLiteral("row_") + kOne));
    QVERIFY(scene.router()->location().contains(kOne));
    QTRY_VERIFY(scene.shown(slot));
    QCOMPARE(scene.text(QStringLiteral("cardName")), QStringLiteral("Καφέ Ένα"));
    QCOMPARE(scene.text(QStringLiteral("cardCategory")), QStringLiteral("Καφετέρια · Αθήνα"));
    QCOMPARE(scene.text(QStringLiteral("cardStatus")), QStringLiteral("Ανοιχτό"));
    QVERIFY(scene.click(QStringLiteral("viewMap")));
    QTRY_VERIFY(scene.shown(slot));
    scene.grab(QStringLiteral("browse_card_") + slot);
    // The legend hides while a card is open.
    QVERIFY(!scene.shown(QStringLiteral("legend")));

    QVERIFY(scene.click(QStringLiteral("cardClose")));
    QVERIFY(!scene.router()->location().contains(kOne));
    QTRY_VERIFY(!scene.shown(slot));
}

void TestBrowsePage::filtersFromTheLocation()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 760}));
    // A location from elsewhere (another page, a typed link) reaches the page and the controller.
    Filters cafes;
    cafes.categoryIds = {kCafe};
    cafes.view = ViewMode::list;
    scene.router()->go(cafes.toLocation());
    QCoreApplication::processEvents();
    QCOMPARE(scene.model()->shownLocation(), cafes.toLocation());
    QCOMPARE(scene.model()->chips()->categoryIds(), QStringList{kCafe});
    QCOMPARE(scene.controller()->filters().categoryIds, QStringList{kCafe});
    QTRY_COMPARE(scene.model()->list()->rowCount(), 3);
    QTRY_VERIFY(scene.shown(QStringLiteral("businessList")));
    QCOMPARE(scene.model()->panel()->activeCount(), 1);

    // An edit of the chip bar goes to the location and to the controller at once.
    scene.model()->chips()->toggleOnlyNew();
    QVERIFY(scene.router()->location().contains(QStringLiteral("cat=")));
    QCOMPARE(scene.router()->location(), scene.model()->shownLocation());
    QVERIFY(scene.controller()->filters().onlyNew);
    QVERIFY(scene.model()->pendingLocations().isEmpty());
}

void TestBrowsePage::pageModelLocationCycle()
{
    // The model alone: own changes are shown at once and their locations skipped as they come back.
    BrowsePageModel model;
    QStringList sent;
    connect(&model, &BrowsePageModel::navigate, &model, [&](const QString &l) { sent << l; });
    QStringList added;
    connect(&model, &BrowsePageModel::areasAdded, &model, [&](const QStringList &ids) { added = ids; });
    model.setLocation(QStringLiteral("/"));

    model.setView(true);
    model.select(kOne);
    QCOMPARE(sent.size(), 2);
    QVERIFY(model.listView());
    QCOMPARE(model.selectedId(), kOne);
    // The first comes back: the second is still pending and still shown.
    model.setLocation(sent.at(0));
    QCOMPARE(model.pendingLocations(), QStringList{sent.at(1)});
    QCOMPARE(model.selectedId(), kOne);
    // One from elsewhere clears the list; its filters are shown.
    model.setLocation(QStringLiteral("/?area=") + kAthens);
    QVERIFY(model.pendingLocations().isEmpty());
    QCOMPARE(model.selectedId(), QString());
    QVERIFY(!model.listView());
    QCOMPARE(added, QStringList{kAthens}); // an added area moves the camera…
    added.clear();
    model.setLocation(QStringLiteral("/"));
    QVERIFY(added.isEmpty()); // …a removed one does not

    // An area chosen in the search: an empty area filter stays empty (list → map only).
    sent.clear();
    model.setView(true);
    model.goArea(kAthens);
    QCOMPARE(sent.size(), 2);
    QVERIFY(!model.listView());
    QVERIFY(model.areaIds().isEmpty());
}

void TestBrowsePage::cardWidth_data()
{
    QTest::addColumn<double>("wanted");
    QTest::addColumn<double>("window");
    QTest::addColumn<double>("shown");
    QTest::newRow("2000 in 1280") << 2000.0 << 1280.0 << 860.0;
    QTest::newRow("2000 in 900") << 2000.0 << 900.0 << 480.0;
    QTest::newRow("300 in 1280") << 300.0 << 1280.0 << 380.0;
    QTest::newRow("600 in 700") << 600.0 << 700.0 << 380.0;
}

void TestBrowsePage::cardWidth()
{
    QFETCH(double, wanted);
    QFETCH(double, window);
    QFETCH(double, shown);
    QCOMPARE(BrowsePageModel::cardWidthFor(wanted, window), shown);
    QCOMPARE(BrowsePageModel::toggledCardWidth(758), 760.0);
    QCOMPARE(BrowsePageModel::toggledCardWidth(759), 440.0);
}

void TestBrowsePage::undoChip()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 760}));
    QVERIFY(!scene.shown(QStringLiteral("undoChip")));
    BrowseController *c = scene.controller();
    // An edit of the selected business (the card's status buttons come with the card).
    scene.model()->select(kOne);
    QTRY_VERIFY(!scene.model()->card().isEmpty());
    awaitTask(c->setStatus(kOne, LeadStatus::client));
    QVERIFY(c->canUndo());
    QTRY_VERIFY(scene.shown(QStringLiteral("undoChip")));
    QVERIFY(scene.click(QStringLiteral("undoChip")));
    QTRY_VERIFY(scene.shown(QStringLiteral("snackText")));
    QCOMPARE(scene.text(QStringLiteral("snackText")), QStringLiteral("Η αλλαγή αναιρέθηκε"));
    QTRY_VERIFY(!scene.shown(QStringLiteral("undoChip")));
    QCOMPARE(c->byId(kOne) ? c->byId(kOne)->status : LeadStatus::open, LeadStatus::open);
}

void TestBrowsePage::controllerAfterTheMap()
{
    // The shell may hand its controller over after the map's first report: the map's box still
    // reaches it, so the first query runs without the user moving the map.
    QQuickView view;
    WidgetsSetup::prepareEngine(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/Brontavela/Browse/BrowsePage.qml")));
    QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
    QQuickItem *page = view.rootObject();
    page->setProperty("location", QStringLiteral("/"));
    view.resize(1100, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *map = findItem(view.contentItem(), QStringLiteral("businessMap"));
    QVERIFY(map);
    QTRY_VERIFY(page->property("mapReady").toBool());
    BrowseController controller{LeadRepository(client())};
    controller.init(Filters{}); // as the shell starts it
    page->setProperty("controller", QVariant::fromValue<QObject *>(&controller));
    QTRY_VERIFY_WITH_TIMEOUT(controller.loaded(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.mapPins().isEmpty(), 15000);
    QCOMPARE(controller.mapPins().size(), qsizetype(5));
    controller.dispose();
}

void TestBrowsePage::connectionLoss()
{
    // Last: the backend goes away for good.
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 760}));
    QTRY_COMPARE(scene.model()->connectionLabel(), QStringLiteral("Συνδεδεμένο"));
    QQuickItem *label = findItem(scene.find(QStringLiteral("connectionChip")), QStringLiteral("chipLabel"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), QStringLiteral("Συνδεδεμένο"));
    m_backend.stop();
    QVERIFY(scene.click(QStringLiteral("connectionChip")));
    QTRY_VERIFY_WITH_TIMEOUT(scene.model()->connectionActive(), 15000);
    QCOMPARE(scene.model()->connectionLabel(), QStringLiteral("Ο διακομιστής δεν απαντά"));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("errorBanner")), 15000);
    QVERIFY(!scene.text(QStringLiteral("errorText")).isEmpty());
    QCOMPARE(label->property("text").toString(), QStringLiteral("Ο διακομιστής δεν απαντά"));
    scene.grab(QStringLiteral("browse_offline"));
}

QTEST_MAIN(TestBrowsePage)
#include "tst_browse_page.moc"
