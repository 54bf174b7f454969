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
#include "browse_export.h"
#include "browse_page_model.h"
#include "business_card_model.h"
#include "browse_shell_controller.h"
#include "fake_file_saving.h"
#include "browse_scene.h"
#include "i18n.h"
#include "shell_controller.h"
#include "test_backend.h"
#include "widgets_setup.h"
#include "xlsx_reader.h"
#include "repository_clients.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSeller = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kMate = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kTeam = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kTwo = QStringLiteral("e2000000-0000-0000-0000-000000000002");
const QString kThree = QStringLiteral("e2000000-0000-0000-0000-000000000003");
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
    void cardOnThePage_data();
    void cardOnThePage();
    void cardStatusReachesATeammate();
    void cardRefusedSave();
    void cardReport();
    void sheetDragAndSnap();
    void controllerAfterTheMap();
    void cardDoNotCall();
    void exportConfirmationText_data();
    void exportConfirmationText();
    void exportFromTheTopBar_data();
    void exportFromTheTopBar();
    void exportCancelledWhileReading();
    // Last: it stops the backend.
    void connectionLoss();

private:
    /** A signed-in shell whose controller is a real one over the seller's client. */
    struct Scene : BrowseScene
    {
        bool open(QSize size) { return openSignedIn(size); }
        [[nodiscard]] BrowseExport *exporter() const
        {
            QQuickItem *p = page();
            return p ? p->property("exporter").value<BrowseExport *>() : nullptr;
        }
    };
    bool openSettled(Scene &scene, QSize size);
    BackendClient *client() { return clientFor(kSeller); }
    BackendClient *clientFor(const QString &userId);
    /** Opens the card of a business from the list, back on the map. */
    bool openCard(Scene &scene, const QString &id);

    TestBackend m_backend;
    std::unique_ptr<FrameTestSettings> m_settings;
    RepositoryClients m_signIns{m_backend};
    std::map<QString, std::unique_ptr<BackendClient>> m_clients;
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
    m_clients.clear();
    m_backend.stop();
    AppCache::reset();
}

void TestBrowsePage::cleanup()
{
    useLanguage(AppLang::el);
}

BackendClient *TestBrowsePage::clientFor(const QString &userId)
{
    auto &client = m_clients[userId];
    if (!client)
        client = m_signIns.clientFor(userId);
    return client.get();
}

bool TestBrowsePage::openSettled(Scene &scene, QSize size) { return scene.openSettled(size); }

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
    QCOMPARE(scene.text(QStringLiteral("cardCategory")), QStringLiteral("Καφετέρια · Αθήνα · Οδός 1"));
    QVERIFY(scene.find(QStringLiteral("status_open"))->property("current").toBool());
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

bool TestBrowsePage::openCard(Scene &scene, const QString &id) { return scene.openCard(id); }

void TestBrowsePage::cardOnThePage_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("grab");
    QTest::newRow("wide, Greek") << 1280 << false << "card_wide_el";
    QTest::newRow("wide, English") << 1280 << true << "card_wide_en";
    QTest::newRow("narrow, Greek") << 420 << false << "card_narrow_el";
    QTest::newRow("narrow, English") << 420 << true << "card_narrow_en";
}

void TestBrowsePage::cardOnThePage()
{
    QFETCH(int, width);
    QFETCH(bool, english);
    QFETCH(QString, grab);
    useLanguage(english ? AppLang::en : AppLang::el);
    Scene scene;
    QVERIFY(openSettled(scene, {width, 820}));
    QVERIFY(openCard(scene, kOne));
    const bool wide = width >= 900;
    QCOMPARE(scene.shown(QStringLiteral("cardPanel")), wide);
    QCOMPARE(scene.shown(QStringLiteral("cardSheet")), !wide);
    // The drag handle only in the sheet; no queue bar outside a calling session.
    QCOMPARE(scene.shown(QStringLiteral("cardDragHandle")), !wide);
    QVERIFY(!scene.shown(QStringLiteral("queueBar")));
    QCOMPARE(scene.text(QStringLiteral("cardName")), QStringLiteral("Καφέ Ένα"));
    QCOMPARE(scene.text(QStringLiteral("callLine")), QStringLiteral("2101000001"));
    QCOMPARE(scene.text(QStringLiteral("cardCategory")),
             english ? QStringLiteral("Café · Αθήνα · Οδός 1") : QStringLiteral("Καφετέρια · Αθήνα · Οδός 1"));
    // No e-mail and no site in the catalogue: those tiles are faint; directions always work.
    QCOMPARE(scene.find(QStringLiteral("tileEmail"))->property("active").toBool(), false);
    QCOMPARE(scene.find(QStringLiteral("tileWeb"))->property("active").toBool(), false);
    QCOMPARE(scene.find(QStringLiteral("tileDirections"))->property("active").toBool(), true);
    // Four tabs, the first selected; a tap selects another.
    QVERIFY(scene.find(QStringLiteral("tab_0"))->property("current").toBool());
    QVERIFY(scene.click(QStringLiteral("tab_2")));
    QVERIFY(scene.find(QStringLiteral("tab_2"))->property("current").toBool());
    QVERIFY(scene.click(QStringLiteral("tab_0")));
    // The seller is no administrator: the menu has no erase entry; as a team member it has the management one.
    QVERIFY(scene.click(QStringLiteral("cardMore")));
    QTRY_VERIFY(scene.shown(QStringLiteral("menuReport")));
    QVERIFY(scene.shown(QStringLiteral("menuDoNotCall")));
    QVERIFY(!scene.shown(QStringLiteral("menuErase")));
    QVERIFY(scene.shown(QStringLiteral("menuManage")));
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    QTRY_VERIFY(!scene.shown(QStringLiteral("menuReport")));
    QTest::qWait(300);
    scene.grab(grab);

    // A calling session shows the queue bar with its place.
    scene.controller()->startSession(QVariantList{QVariantMap{{"id", kTwo}, {"lat", 37.981}, {"lng", 23.721}},
                                                  QVariantMap{{"id", kOne}, {"lat", 37.98}, {"lng", 23.72}},
                                                  QVariantMap{{"id", kThree}, {"lat", 37.982}, {"lng", 23.722}},
                                                  QVariantMap{{"id", kTwo}, {"lat", 37.981}, {"lng", 23.721}}});
    QTRY_VERIFY(scene.shown(QStringLiteral("queueBar")));
    QCOMPARE(scene.text(QStringLiteral("queueLabel")),
             english ? QStringLiteral("Call queue 2 / 4") : QStringLiteral("Σειρά κλήσεων 2 / 4"));
    QCOMPARE(scene.model()->cardModel()->queueProgress(), 0.5);
    if (!wide)
        scene.grab(grab + QStringLiteral("_queue"));
    QVERIFY(scene.click(QStringLiteral("queueStop")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("queueBar")));
}

void TestBrowsePage::cardStatusReachesATeammate()
{
    // A teammate's map over its own controller, listening to the change feed.
    BrowseController mate{LeadRepository(clientFor(kMate))};
    awaitTask(mate.init(Filters{}));
    mate.setBbox(Bbox{37.9, 23.6, 38.1, 23.9, 17});
    QTRY_VERIFY_WITH_TIMEOUT(mate.liveUpdatesJoined(), 20000);
    const auto pinOf = [&](const QString &id) -> std::optional<LeadStatus> {
        for (const MapPin &p : mate.mapPins())
            if (p.id == id)
                return p.status;
        return std::nullopt;
    };
    QTRY_COMPARE_WITH_TIMEOUT(pinOf(kTwo), std::optional<LeadStatus>(LeadStatus::open), 15000);

    Scene scene;
    QVERIFY(openSettled(scene, {1280, 820}));
    QVERIFY(openCard(scene, kTwo));
    QVERIFY(scene.click(QStringLiteral("status_client")));
    // Shown at once, saved, and carried to the teammate's map.
    QTRY_VERIFY(scene.find(QStringLiteral("status_client"))->property("current").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(m_backend.value(QStringLiteral("select status from public.business_status where business_id = '%1'").arg(kTwo)),
                              QByteArray("client"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pinOf(kTwo), std::optional<LeadStatus>(LeadStatus::client), 20000);

    // Undoable: the chip puts it back, for the teammate too.
    QTRY_VERIFY(scene.shown(QStringLiteral("undoChip")));
    QVERIFY(scene.click(QStringLiteral("undoChip")));
    QTRY_VERIFY_WITH_TIMEOUT(scene.find(QStringLiteral("status_open"))->property("current").toBool(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pinOf(kTwo), std::optional<LeadStatus>(LeadStatus::open), 20000);
    mate.dispose();
}

void TestBrowsePage::cardRefusedSave()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 820}));
    QVERIFY(openCard(scene, kThree));
    BusinessCardModel *card = scene.model()->cardModel();
    // The backend refuses these notes: the controller's copy goes back, the card says so and keeps the text.
    card->setNotes(QStringLiteral("σπάει"));
    card->requestSave({{QStringLiteral("notes"), QStringLiteral("σπάει")}}, QStringLiteral("Αποθηκεύτηκε"));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("snackText")), 10000);
    QVERIFY2(scene.text(QStringLiteral("snackText")).contains(QStringLiteral("παραμένουν ως πρόχειρο")),
             qPrintable(scene.text(QStringLiteral("snackText"))));
    QVERIFY(!scene.controller()->byId(kThree)->notes.has_value());
    QCOMPARE(card->notes(), QStringLiteral("σπάει"));
    QVERIFY(card->notesDirty());
    scene.grab(QStringLiteral("card_refused_save"));
}

void TestBrowsePage::cardReport()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 820}));
    QVERIFY(openCard(scene, kThree));
    QVERIFY(scene.click(QStringLiteral("cardMore")));
    QTRY_VERIFY(scene.shown(QStringLiteral("menuReport")));
    QVERIFY(scene.click(QStringLiteral("menuReport")));
    QTRY_VERIFY(scene.shown(QStringLiteral("reportKind_wrong_phone")));
    QVERIFY(scene.click(QStringLiteral("reportKind_wrong_phone")));
    QTRY_VERIFY(scene.shown(QStringLiteral("reasonTitle")));
    QCOMPARE(scene.text(QStringLiteral("reasonTitle")), QStringLiteral("Λάθος τηλέφωνο"));
    QCOMPARE(scene.text(QStringLiteral("reasonMessage")), QStringLiteral("Ο διαχειριστής θα δει την αναφορά."));
    scene.find(QStringLiteral("reasonNote"))->setProperty("text", QStringLiteral("  απαντά άλλος  "));
    QTest::qWait(400); // the list's closing and the question's opening transitions
    scene.grab(QStringLiteral("card_reason_dialog"));
    QVERIFY(scene.click(QStringLiteral("reasonConfirm")));
    QTRY_COMPARE_WITH_TIMEOUT(scene.text(QStringLiteral("snackText")), QStringLiteral("Η αναφορά καταγράφηκε"), 10000);
    QCOMPARE(m_backend.value(QStringLiteral("select kind || '|' || note from public.business_reports where business_id = '%1'").arg(kThree)),
             QByteArray("wrong_phone|απαντά άλλος"));
    // A wrong phone keeps the card open.
    QVERIFY(scene.shown(QStringLiteral("businessCard")));
    QVERIFY(scene.router()->location().contains(kThree));

    // Cancelling the question sends nothing.
    QTRY_VERIFY(!scene.shown(QStringLiteral("reasonTitle")));
    QTest::qWait(300);
    QVERIFY(scene.click(QStringLiteral("cardMore")));
    QTRY_VERIFY(scene.shown(QStringLiteral("menuDoNotCall")));
    QVERIFY(scene.click(QStringLiteral("menuDoNotCall")));
    QTRY_VERIFY(scene.shown(QStringLiteral("reasonConfirm")));
    QVERIFY(scene.click(QStringLiteral("reasonCancel")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("reasonTitle")));
    QTest::qWait(200);
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from public.do_not_call")), QByteArray("0"));
    QVERIFY(scene.shown(QStringLiteral("businessCard")));
}

void TestBrowsePage::sheetDragAndSnap()
{
    Scene scene;
    QVERIFY(openSettled(scene, {420, 820}));
    QVERIFY(openCard(scene, kOne));
    QQuickItem *strip = scene.find(QStringLiteral("sheetDragStrip"));
    QVERIFY(strip);
    const auto drag = [&](int dy) {
        const QPoint from = strip->mapToScene(strip->boundingRect().center()).toPoint();
        QTest::mousePress(&scene.view, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i) {
            QTest::mouseMove(&scene.view, from + QPoint(0, dy * i / 10), 30);
        }
        QTest::mouseRelease(&scene.view, Qt::LeftButton, {}, from + QPoint(0, dy), 30);
        QCoreApplication::processEvents();
    };
    QQuickItem *sheet = scene.find(QStringLiteral("cardSheet"));
    const auto size = [&] { return sheet->property("sheetHeight").toDouble() / sheet->height(); };
    QVERIFY(qAbs(size() - 0.58) < 0.01);
    // Up a little: settles at the tall size; down a little: back to the middle.
    drag(-250);
    QTRY_VERIFY(qAbs(size() - 0.92) < 0.01);
    QTest::qWait(250);
    scene.grab(QStringLiteral("card_sheet_tall"));
    drag(250);
    QTRY_VERIFY(qAbs(size() - 0.58) < 0.01);
    QVERIFY(scene.router()->location().contains(kOne));
    // Almost shut closes the card.
    drag(400);
    QTRY_VERIFY(!scene.router()->location().contains(kOne));
    QTRY_VERIFY(!scene.shown(QStringLiteral("cardSheet")));

    // The drag handle's tap closes it too; a new card starts at the middle size.
    QVERIFY(openCard(scene, kOne));
    QTRY_VERIFY(qAbs(size() - 0.58) < 0.01);
    QVERIFY(scene.click(QStringLiteral("cardDragHandle")));
    QTRY_VERIFY(!scene.router()->location().contains(kOne));
}

void TestBrowsePage::cardDoNotCall()
{
    // Late: the business leaves every team's map for good.
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 820}));
    QVERIFY(openCard(scene, kThree));
    QVERIFY(scene.click(QStringLiteral("cardMore")));
    QTRY_VERIFY(scene.shown(QStringLiteral("menuDoNotCall")));
    QVERIFY(scene.click(QStringLiteral("menuDoNotCall")));
    QTRY_VERIFY(scene.shown(QStringLiteral("reasonConfirm")));
    QCOMPARE(scene.text(QStringLiteral("reasonTitle")), QStringLiteral("Μην καλείτε"));
    QVERIFY(scene.click(QStringLiteral("reasonConfirm")));
    QTRY_COMPARE_WITH_TIMEOUT(scene.text(QStringLiteral("snackText")), QStringLiteral("Καταχωρίστηκε στο «Μην καλείτε»"), 10000);
    QTRY_VERIFY(!scene.router()->location().contains(kThree));
    QTRY_VERIFY(!scene.shown(QStringLiteral("businessCard")));
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from public.do_not_call where reason is null")), QByteArray("1"));
    const auto pins = scene.controller()->mapPins();
    QVERIFY(std::none_of(pins.cbegin(), pins.cend(), [](const MapPin &p) { return p.id == kThree; }));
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


void TestBrowsePage::exportConfirmationText_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("warns");
    QTest::newRow("none counted") << qint64(0) << false;
    QTest::newRow("exactly the cap") << qint64(50000) << false;
    QTest::newRow("one above the cap") << qint64(50001) << true;
}

void TestBrowsePage::exportConfirmationText()
{
    QFETCH(qint64, total);
    QFETCH(bool, warns);
    const QString text = BrowseExport::confirmationText(total);
    QVERIFY(text.contains(QString::number(total)));
    QCOMPARE(text.startsWith(QStringLiteral("Τα φίλτρα δίνουν")), warns);
    QCOMPARE(text.startsWith(QStringLiteral("Θα εξαχθούν")), !warns);
}

void TestBrowsePage::exportFromTheTopBar_data()
{
    QTest::addColumn<QString>("answer"); // "save", "cancel" or "unwritable"
    QTest::addColumn<bool>("english");
    QTest::newRow("saved") << "save" << false;
    QTest::newRow("saved, English") << "save" << true;
    QTest::newRow("save dialog cancelled") << "cancel" << false;
    QTest::newRow("write fails") << "unwritable" << false;
}

// The download button of the wide top bar: the confirmation with the count, the rows read, the
// save dialog (a stand-in chooser), the written workbook opened, and the closing message.
void TestBrowsePage::exportFromTheTopBar()
{
    QFETCH(QString, answer);
    QFETCH(bool, english);
    if (english)
        useLanguage(AppLang::en);
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 760}));
    BrowseController *c = scene.controller();
    QTRY_VERIFY(c->total().has_value());
    BrowseExport *exporter = scene.exporter();
    QVERIFY(exporter && exporter->saver());
    FakeChooser chooser;
    FakeLauncher launcher;
    exporter->saver()->setChooser(&chooser);
    exporter->saver()->setLauncher(&launcher);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("εξαγωγή.xlsx"));
    if (answer == QLatin1String("save"))
        chooser.answer = path;
    else if (answer == QLatin1String("unwritable"))
        chooser.answer = dir.filePath(QStringLiteral("missing/folder/file.xlsx"));

    QVERIFY(scene.click(QStringLiteral("exportButton")));
    QTRY_VERIFY(scene.shown(QStringLiteral("exportConfirmText")));
    QCOMPARE(scene.text(QStringLiteral("exportConfirmText")), BrowseExport::confirmationText(*c->total()));
    if (answer == QLatin1String("save")) {
        QTest::qWait(300); // the opening transition
        scene.grab(english ? QStringLiteral("browse_export_confirm_en") : QStringLiteral("browse_export_confirm_el"));
    }
    QVERIFY(scene.click(QStringLiteral("exportConfirmGo")));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("snackText")), 15000);
    QVERIFY(!scene.shown(QStringLiteral("exportProgress")));
    QCOMPARE(chooser.asked, 1);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(chooser.askedName, QStringLiteral("Brontavela ") + today + QStringLiteral(".xlsx"));
    const QString snack = scene.text(QStringLiteral("snackText"));
    if (answer == QLatin1String("cancel")) {
        QCOMPARE(snack, QStringLiteral("Η εξαγωγή ακυρώθηκε"));
        QVERIFY(launcher.opened.isEmpty());
        return;
    }
    if (answer == QLatin1String("unwritable")) {
        QVERIFY2(snack.startsWith(QStringLiteral("Η εξαγωγή απέτυχε: ")), qPrintable(snack));
        QVERIFY(launcher.opened.isEmpty());
        QVERIFY(!QFile::exists(*chooser.answer));
        return;
    }
    QTest::qWait(400); // the progress dialog's closing transition
    scene.grab(english ? QStringLiteral("browse_export_done_en") : QStringLiteral("browse_export_done_el"));
    QCOMPARE(snack, I18n::trf(QStringLiteral("Αποθηκεύτηκαν {0} γραμμές"), {QString::number(*c->total())}));
    QCOMPARE(launcher.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    XlsxReader xlsx(file.readAll());
    QVERIFY(xlsx.isValid());
    QCOMPARE(xlsx.rows(0).size(), int(*c->total()) + 1);
    QCOMPARE(xlsx.text(0, QStringLiteral("A1")), english ? QStringLiteral("Company name") : QStringLiteral("Επωνυμία"));
    QCOMPARE(xlsx.text(1, QStringLiteral("B2")), QString::number(*c->total()));
    QCOMPARE(xlsx.text(1, QStringLiteral("B3")), c->describeFilters());
    // Ordered by name, as the backend gives them; a Greek name intact.
    QCOMPARE(xlsx.text(0, QStringLiteral("A2")), QStringLiteral("Καφέ Ένα"));
}

// A cancel while the rows are still being read: one message, no save dialog, nothing written.
void TestBrowsePage::exportCancelledWhileReading()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 760}));
    BrowseExport *exporter = scene.exporter();
    FakeChooser chooser;
    chooser.answer = QStringLiteral("/nonexistent/never.xlsx");
    FakeLauncher launcher;
    exporter->saver()->setChooser(&chooser);
    exporter->saver()->setLauncher(&launcher);
    QSignalSpy finished(exporter, &BrowseExport::finished);
    // The catalogue held back until the cancel, so the rows cannot all arrive before it.
    QVERIFY(m_backend.exec(QStringLiteral("begin; lock table public.businesses in access exclusive mode")));
    exporter->start();
    QVERIFY(exporter->loading());
    QTRY_VERIFY(scene.shown(QStringLiteral("exportProgressText")));
    QTest::qWait(300); // the opening transition
    scene.grab(QStringLiteral("browse_export_progress_el"));
    QVERIFY(scene.click(QStringLiteral("exportCancel")));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toString(), QStringLiteral("Η εξαγωγή ακυρώθηκε"));
    QVERIFY(!exporter->busy());
    QVERIFY(m_backend.exec(QStringLiteral("commit")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("exportProgress")));
    QTest::qWait(1500);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(chooser.asked, 0);

    // The narrow layout has no export button.
    scene.view.resize(560, 760);
    QTRY_VERIFY(!scene.shown(QStringLiteral("exportButton")));
}

QTEST_MAIN(TestBrowsePage)
#include "tst_browse_page.moc"
