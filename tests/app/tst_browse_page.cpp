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
#include "format.h"
#include "frame_scene.h"
#include "i18n.h"
#include "shell_controller.h"
#include "test_backend.h"
#include "widgets_setup.h"
#include "xlsx_reader.h"
#include "repository_clients.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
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

/** Typed into the focused field, one key at a time. */
void type(QQuickView &view, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

/** The item's box in the window. */
QRectF sceneBox(const QQuickItem *item) { return item->mapRectToScene(item->boundingRect()); }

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
    void reportThatClosesTheCard_data();
    void reportThatClosesTheCard();
    void nextAtTheEndOfTheSession();
    void sheetDragAndSnap();
    void controllerAfterTheMap();
    void cardDoNotCall();
    void typedTextSurvivesTheBreakpoint_data();
    void typedTextSurvivesTheBreakpoint();
    void keyboardThroughThePage();
    void exportConfirmationText_data();
    void exportConfirmationText();
    void exportFromTheTopBar_data();
    void exportFromTheTopBar();
    void exportCancelledWhileReading();
    void exportThroughTheSaveDialog_data();
    void exportThroughTheSaveDialog();
    void markupFromDataStaysText();
    // Last: it stops the backend's gateway and starts it again.
    void connectionLoss_data();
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
    /** From the open card's «more» menu, the report of that kind: its question is asked next. */
    bool chooseReport(Scene &scene, const QString &kind);

    TestBackend m_backend;
    std::unique_ptr<FrameTestSettings> m_settings;
    RepositoryClients m_signIns{m_backend};
    std::map<QString, std::unique_ptr<BackendClient>> m_clients;
};

void TestBrowsePage::initTestCase()
{
    const QString failed = startMapPageBackend(m_backend, m_settings, QStringLiteral(CONTROLLER_FIXTURE));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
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
        QCOMPARE(scene.find(QStringLiteral("connectionChip"))->property("text").toString(),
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

bool TestBrowsePage::chooseReport(Scene &scene, const QString &kind)
{
    const auto clickWhenShown = [&scene](const QString &name) {
        return QTest::qWaitFor([&] { return scene.shown(name); }, 5000) && scene.click(name);
    };
    return scene.click(QStringLiteral("cardMore")) && clickWhenShown(QStringLiteral("menuReport"))
        && clickWhenShown(QStringLiteral("reportKind_") + kind);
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
    QVERIFY(chooseReport(scene, QStringLiteral("wrong_phone")));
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

void TestBrowsePage::reportThatClosesTheCard_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("closed for good") << "closed";
    QTest::newRow("a duplicate") << "duplicate";
}

void TestBrowsePage::reportThatClosesTheCard()
{
    // A business reported closed or as a duplicate leaves the seller's way: its card closes.
    QFETCH(QString, kind);
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 820}));
    QVERIFY(openCard(scene, kTwo));
    QVERIFY(chooseReport(scene, kind));
    QTRY_VERIFY(scene.shown(QStringLiteral("reasonConfirm")));
    QTest::qWait(300);
    QVERIFY(scene.click(QStringLiteral("reasonConfirm")));
    QTRY_COMPARE_WITH_TIMEOUT(scene.text(QStringLiteral("snackText")), QStringLiteral("Η αναφορά καταγράφηκε"), 10000);
    QTRY_VERIFY(!scene.shown(QStringLiteral("businessCard")));
    QVERIFY(!scene.router()->location().contains(kTwo));
    QCOMPARE(m_backend.value(QStringLiteral("select kind from public.business_reports where business_id = '%1' order by created_at desc limit 1").arg(kTwo)),
             kind.toUtf8());
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.business_reports where business_id = '%1'").arg(kTwo)));
}

void TestBrowsePage::nextAtTheEndOfTheSession()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 820}));
    QVERIFY(scene.click(QStringLiteral("viewList")));
    QTRY_COMPARE(scene.model()->list()->rowCount(), 5);
    QVERIFY(scene.click(QStringLiteral("callInOrder")));
    QVERIFY(scene.controller()->inSession());
    QVERIFY(scene.click(QStringLiteral("viewMap")));
    QTRY_VERIFY(scene.shown(QStringLiteral("queueNext")));
    // Four steps reach the last business; the card still offers «next».
    for (int step = 1; step < 5; ++step) {
        const QString before = scene.model()->selectedId();
        QTest::qWait(400); // the panel's slide and the camera's move
        QVERIFY(scene.click(QStringLiteral("queueNext")));
        QTRY_VERIFY(scene.model()->selectedId() != before && !scene.model()->selectedId().isEmpty());
        QTRY_VERIFY(scene.shown(QStringLiteral("queueNext")));
    }
    // «next» on the last one ends the session: the card closes and the page says so.
    QTest::qWait(400);
    QVERIFY(scene.click(QStringLiteral("queueNext")));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), QStringLiteral("Τέλος της σειράς κλήσεων 🎉"));
    QTRY_VERIFY(!scene.shown(QStringLiteral("businessCard")));
    QCOMPARE(scene.model()->selectedId(), QString());
    QVERIFY(!scene.controller()->inSession());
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
    // The sheet scrolls the card's list with its own drags and the wheel: it holds the card's list.
    QQuickItem *card = scene.find(QStringLiteral("businessCard"));
    QVERIFY(card);
    QVERIFY(card->property("flickable").value<QObject *>());
    QCOMPARE(sheet->property("scroller").value<QObject *>(), card->property("flickable").value<QObject *>());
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

namespace {

/** Every text item under root whose text holds one of the needles, with whether it is drawn as plain text. */
void collectTexts(QQuickItem *root, const QStringList &needles, QList<std::pair<QString, bool>> &out)
{
    if (!root || !root->isVisible())
        return;
    const QString text = root->property("text").toString();
    const bool isText = root->inherits("QQuickText") || root->inherits("QQuickTextEdit");
    if (isText && std::any_of(needles.cbegin(), needles.cend(), [&](const QString &n) { return text.contains(n); }))
        out.append({text, root->property("textFormat").toInt() == int(Qt::PlainText)});
    for (QQuickItem *child : root->childItems())
        collectTexts(child, needles, out);
}

} // namespace

// Names and tags with markup are shown as typed wherever they appear (list, card, tags, search
// drop-down, favourites), and an image address in a name is never fetched.
void TestBrowsePage::markupFromDataStaysText()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int requests = 0;
    connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++requests;
            socket->close();
        }
    });
    const QString image = QStringLiteral("<img src=\"http://127.0.0.1:%1/pin.png\">").arg(listener.serverPort());
    const QString name = QStringLiteral("<b>Νέα</b> ") + image + QStringLiteral(" &lt; Καφέ");
    const QString tagName = QStringLiteral("<b>Νέα</b>");
    const auto quoted = [](const QString &text) { return QString(text).replace(u'\'', QStringLiteral("''")); };
    QVERIFY(m_backend.exec("update public.businesses set name = '" + quoted(name) + "', address = '" + quoted(image)
                           + "' where id = '" + kOne + "'"));
    QVERIFY(m_backend.exec("insert into public.team_tags (id, team_id, name, color) values ('5f000000-0000-0000-0000-000000000001', '"
                           + kTeam + "', '" + quoted(tagName) + "', '#22C55E')"));
    QVERIFY(m_backend.exec("insert into public.business_tags (team_id, business_id, tag_id) values ('" + kTeam + "', '" + kOne
                           + "', '5f000000-0000-0000-0000-000000000001')"));
    QVERIFY(m_backend.exec("insert into public.business_favorites (user_id, business_id) values ('" + kSeller + "', '" + kOne + "')"));

    Scene scene;
    QVERIFY(openSettled(scene, {1280, 900}));
    QVERIFY(openCard(scene, kOne));
    const QStringList needles{QStringLiteral("<b>"), QStringLiteral("<img"), QStringLiteral("&lt;")};
    QList<std::pair<QString, bool>> seen;
    const auto allPlain = [&](const QString &where, int atLeast) {
        seen.clear();
        collectTexts(scene.view.contentItem(), needles, seen);
        QVERIFY2(seen.size() >= atLeast, qPrintable(where + QStringLiteral(": %1 texts").arg(seen.size())));
        for (const auto &[text, plain] : seen)
            QVERIFY2(plain, qPrintable(where + QStringLiteral(": ") + text));
    };
    // The card's title and address and the team tag.
    QTRY_VERIFY(scene.shown(QStringLiteral("businessCard")));
    allPlain(QStringLiteral("card"), 3);
    scene.grab(QStringLiteral("markup_card"));

    // The search drop-down.
    QVERIFY(scene.click(QStringLiteral("searchField")));
    for (const QChar c : QStringLiteral("Νέα")) {
        QTest::sendKeyEvent(QTest::Press, &scene.view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, &scene.view, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        seen.clear();
        collectTexts(scene.find(QStringLiteral("searchDropDown")), needles, seen);
        return !seen.isEmpty();
    }(), 10000);
    allPlain(QStringLiteral("search"), 4);
    scene.grab(QStringLiteral("markup_search"));
    QTest::keyClick(&scene.view, Qt::Key_Escape);

    // The favourites dialog (a popup: its rows join the window's texts).
    seen.clear();
    collectTexts(scene.view.contentItem(), needles, seen);
    const qsizetype before = seen.size();
    QMetaObject::invokeMethod(scene.find(QStringLiteral("page:BrowsePage")), "openFavorites");
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        seen.clear();
        collectTexts(scene.view.contentItem(), needles, seen);
        return seen.size() > before;
    }(), 10000);
    allPlain(QStringLiteral("favourites"), int(before) + 1);
    scene.grab(QStringLiteral("markup_favorites"));

    QTest::qWait(300);
    QCOMPARE(requests, 0);
    QVERIFY(m_backend.exec("delete from public.business_favorites where business_id = '" + kOne + "'"));
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.team_tags where id = '5f000000-0000-0000-0000-000000000001'")));
    QVERIFY(m_backend.exec("update public.businesses set name = 'Καφέ Ένα', address = 'Οδός 1' where id = '" + kOne + "'"));
}

// Typed text lives as long as the card, whatever the window's width does: the card and the
// dialogs it opened stay when the window crosses the breakpoint between panel and sheet.
void TestBrowsePage::typedTextSurvivesTheBreakpoint_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("field"); // a field of the dialog
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("dictation, wide to narrow") << "dictationSheet" << "dictationTranscript" << 1280 << 880;
    QTest::newRow("dictation, narrow to wide") << "dictationSheet" << "dictationTranscript" << 880 << 1280;
    QTest::newRow("message, wide to narrow") << "aiMessageDialog" << "aiMessageInstructions" << 1280 << 880;
    QTest::newRow("message, narrow to wide") << "aiMessageDialog" << "aiMessageInstructions" << 880 << 1280;
}

void TestBrowsePage::typedTextSurvivesTheBreakpoint()
{
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    QFETCH(int, from);
    QFETCH(int, to);
    Scene scene;
    QVERIFY(openSettled(scene, {from, 760}));
    QVERIFY(openCard(scene, kOne));
    BusinessCardModel *card = scene.model()->cardModel();
    // As the card's tiles ask for them (the message only once the assistant can draft).
    if (dialog == u"dictationSheet")
        QVERIFY(QMetaObject::invokeMethod(card, "dictate"));
    else
        QVERIFY(QMetaObject::invokeMethod(card, "messageRequested"));
    // The dialogs are popups, found by a field of theirs: shown while the popup is.
    QTRY_VERIFY(scene.shown(field));
    QTest::qWait(300); // the popup's opening
    QVERIFY(scene.click(field));
    const QString typed = QStringLiteral("Θέλει προσφορά για δύο ταμειακές");
    type(scene.view, typed);
    QTRY_COMPARE(scene.text(field), typed);

    scene.view.resize(to, 760);
    QTRY_COMPARE(scene.shown(QStringLiteral("cardPanel")), to >= 985);
    QTest::qWait(300);
    QVERIFY2(scene.shown(field), "the dialog closed as the window crossed the breakpoint");
    QCOMPARE(scene.text(field), typed);
    QCOMPARE(card->businessId(), kOne);
    // And back: still the same text, still open.
    scene.view.resize(from, 760);
    QTRY_COMPARE(scene.shown(QStringLiteral("cardPanel")), from >= 985);
    QTest::qWait(300);
    QVERIFY(scene.shown(field));
    QCOMPARE(scene.text(field), typed);
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    QTRY_VERIFY(!scene.shown(field));
}

void TestBrowsePage::connectionLoss_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("card"); // where the open card lies
    QTest::newRow("wide, the card's panel open") << 1280 << "cardPanel";
    QTest::newRow("narrow, the card's sheet open") << 420 << "sheetPanel";
}

void TestBrowsePage::connectionLoss()
{
    // The gateway goes away while a card is open, then comes back; the way back is the banner's
    // «Ξανά», readable and pressed with the mouse beside the card.
    QFETCH(int, width);
    QFETCH(QString, card);
    Scene scene;
    QVERIFY(openSettled(scene, {width, 760}));
    QTRY_COMPARE(scene.model()->connectionLabel(), QStringLiteral("Συνδεδεμένο"));
    QQuickItem *label = findItem(scene.find(QStringLiteral("connectionChip")), QStringLiteral("chipLabel"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), QStringLiteral("Συνδεδεμένο"));
    QVERIFY(openCard(scene, kOne));
    QTRY_VERIFY(scene.shown(card));
    QVERIFY(m_backend.setGatewayDown(true));
    const auto backUp = qScopeGuard([this] { m_backend.setGatewayDown(false); });
    if (scene.shown(QStringLiteral("connectionChip")))
        QVERIFY(scene.click(QStringLiteral("connectionChip")));
    else
        scene.controller()->requestRetryConnection();
    QTRY_VERIFY_WITH_TIMEOUT(scene.model()->connectionActive(), 15000);
    QCOMPARE(scene.model()->connectionLabel(), QStringLiteral("Ο διακομιστής δεν απαντά"));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("errorBanner")), 15000);
    QVERIFY(!scene.text(QStringLiteral("errorText")).isEmpty());
    QCOMPARE(label->property("text").toString(), QStringLiteral("Ο διακομιστής δεν απαντά"));
    scene.grab(QStringLiteral("browse_offline_") + QString::number(width));

    // The banner lies whole in the window, beside the card, under no bar.
    const QRectF banner = sceneBox(scene.find(QStringLiteral("errorBanner")));
    QVERIFY2(QRectF(QPointF(0, 0), QSizeF(scene.view.size())).contains(banner), "the banner runs off the window");
    QVERIFY2(!banner.intersects(sceneBox(scene.find(card))), "the banner lies under the card");
    QTRY_VERIFY(scene.find(QStringLiteral("errorRetry"))->isEnabled());

    QVERIFY(m_backend.setGatewayDown(false));
    QTest::qWait(500);
    QVERIFY2(scene.shown(QStringLiteral("errorBanner")), "the failure went without «Ξανά»");
    QVERIFY(scene.click(QStringLiteral("errorRetry")));
    QTRY_VERIFY_WITH_TIMEOUT(!scene.shown(QStringLiteral("errorBanner")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(scene.settled(), 15000);
    QCOMPARE(scene.model()->cardModel()->businessId(), kOne);
}


// The page with the keyboard alone: Tab reaches the top bar's controls, the list's rows and the
// card's header, status, quick actions and tabs, each drawn with its focus ring; Space and Enter
// press, Escape closes a menu first and then the card.
void TestBrowsePage::keyboardThroughThePage()
{
    Scene scene;
    QVERIFY(openSettled(scene, {1280, 820}));
    QQuickWindow *window = &scene.view;
    QStringList passed;
    const auto tabTo = [&](const QString &prefix) -> QQuickItem * {
        for (int i = 0; i < 90; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *at = window->activeFocusItem();
            passed << (at ? at->objectName() : QStringLiteral("(none)"));
            if (at && at->objectName().startsWith(prefix))
                return at;
        }
        qWarning().noquote() << "Tab passed:" << passed.join(QStringLiteral(", "));
        return nullptr;
    };
    const auto ringShown = [](QQuickItem *item) {
        const auto *ring = item ? item->findChild<QQuickItem *>(QStringLiteral("focusRing")) : nullptr;
        return ring && ring->isVisible();
    };

    for (const char *name : {"viewMap", "viewList", "baseMapButton", "exportButton"}) {
        QQuickItem *at = tabTo(QLatin1String(name));
        QVERIFY2(at, name);
        QVERIFY2(ringShown(at), name);
    }
    QVERIFY(!scene.model()->listView());
    QVERIFY(tabTo(QStringLiteral("viewList")));
    QTest::keyClick(window, Qt::Key_Space);
    QTRY_VERIFY(scene.model()->listView());
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("callInOrder")), 10000);

    QQuickItem *row = tabTo(QStringLiteral("row_"));
    QVERIFY(row);
    QVERIFY(ringShown(row));
    // Back out of the list and into it again: Shift+Tab leaves it for what lies before it.
    QTest::keyClick(window, Qt::Key_Backtab);
    QVERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName() == u"callInOrder");
    QVERIFY(tabTo(QStringLiteral("row_")));
    QTest::keyClick(window, Qt::Key_Down);
    row = window->activeFocusItem();
    QVERIFY(row && row->objectName().startsWith(u"row_"));
    const QString id = row->objectName().mid(4);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(scene.shown(QStringLiteral("businessCard")) && scene.model()->cardModel()->businessId() == id);

    // The «more» menu shows its entries whole, and Escape closes it, not the card.
    QVERIFY(tabTo(QStringLiteral("cardMore")));
    QTest::keyClick(window, Qt::Key_Space);
    QTRY_VERIFY(scene.shown(QStringLiteral("menuReport")));
    for (const char *name : {"menuManage", "menuReport", "menuDoNotCall"}) {
        QQuickItem *entry = scene.find(QLatin1String(name));
        QVERIFY2(entry && entry->width() >= entry->implicitWidth(), name);
    }
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!scene.shown(QStringLiteral("menuReport")));
    QVERIFY(scene.shown(QStringLiteral("businessCard")));

    const QString before = scene.model()->cardModel()->status();
    const QString target = before == u"client" ? QStringLiteral("rejected") : QStringLiteral("client");
    QQuickItem *status = tabTo(QStringLiteral("status_") + target);
    QVERIFY(status);
    QVERIFY(ringShown(status));
    QTest::keyClick(window, Qt::Key_Space);
    QTRY_COMPARE(scene.model()->cardModel()->status(), target);
    QVERIFY(tabTo(QStringLiteral("tileDirections")));
    QVERIFY(tabTo(QStringLiteral("tab_2")));
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(scene.model()->cardModel()->tab(), 2);

    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!scene.shown(QStringLiteral("businessCard")));
    // The change is undone for the tests after this one.
    scene.controller()->requestUndo();
    QTRY_VERIFY_WITH_TIMEOUT(!scene.controller()->canUndo(), 15000);
}

void TestBrowsePage::exportConfirmationText_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("figure"); // grouped as the counts elsewhere
    QTest::newRow("none counted") << qint64(0) << false << false << "0";
    QTest::newRow("thousands") << qint64(4838) << false << false << "4.838";
    QTest::newRow("thousands, English") << qint64(4838) << false << true << "4,838";
    QTest::newRow("exactly the cap") << qint64(50000) << false << false << "50.000";
    QTest::newRow("one above the cap") << qint64(50001) << true << false << "50.001";
}

void TestBrowsePage::exportConfirmationText()
{
    QFETCH(qint64, total);
    QFETCH(bool, warns);
    QFETCH(bool, english);
    QFETCH(QString, figure);
    if (english)
        useLanguage(AppLang::en);
    const QString text = BrowseExport::confirmationText(total);
    QVERIFY2((QLatin1Char(' ') + text).contains(QLatin1Char(' ') + figure + QLatin1Char(' ')), qPrintable(text));
    if (english)
        return;
    QCOMPARE(text.startsWith(QStringLiteral("Τα φίλτρα δίνουν")), warns);
    QCOMPARE(text.startsWith(QStringLiteral("Θα εξαχθούν")), !warns);
}

void TestBrowsePage::exportFromTheTopBar_data()
{
    QTest::addColumn<QString>("answer"); // "save", "cancel" or "unwritable"
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("byEnter"); // the question answered with Enter instead of a click
    QTest::newRow("saved") << "save" << false << false;
    QTest::newRow("saved, English") << "save" << true << false;
    QTest::newRow("saved with Enter") << "save" << false << true;
    QTest::newRow("save dialog cancelled") << "cancel" << false << false;
    QTest::newRow("write fails") << "unwritable" << false << false;
}

// The download button of the wide top bar: the confirmation with the count, the rows read, the
// save dialog (a stand-in chooser), the written workbook opened, and the closing message.
void TestBrowsePage::exportFromTheTopBar()
{
    QFETCH(QString, answer);
    QFETCH(bool, english);
    QFETCH(bool, byEnter);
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
    if (byEnter) {
        // Once the question is open and holds the focus.
        QTRY_VERIFY(scene.find(QStringLiteral("exportConfirmText"))->hasActiveFocus());
        QTest::keyClick(&scene.view, Qt::Key_Return);
    } else {
        QVERIFY(scene.click(QStringLiteral("exportConfirmGo")));
    }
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
    QCOMPARE(snack, I18n::trf(QStringLiteral("Αποθηκεύτηκαν {0} γραμμές"), {formatCount(*c->total())}));
    // The count grouped as everywhere else: the catalogue has a few thousand businesses.
    const QString digits = QString::number(*c->total());
    QVERIFY(digits.size() == 4);
    QVERIFY2(snack.contains(digits.left(1) + (english ? u',' : u'.') + digits.mid(1)), qPrintable(snack));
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

void TestBrowsePage::exportThroughTheSaveDialog_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("light");
    QTest::newRow("Greek, dark") << false << false;
    QTest::newRow("English, light") << true << true;
}

// The export as a user does it, through the real save dialog: it starts in the documents folder,
// keeps the typed name while the user moves between folders, saves on Enter, asks before it
// replaces a file, and says so when nothing was saved. The workbook is read back by openpyxl.
void TestBrowsePage::exportThroughTheSaveDialog()
{
    QFETCH(bool, english);
    QFETCH(bool, light);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        AppSettings::instance()->update({.palette = std::nullopt, .light = false, .lang = std::nullopt});
    });
    const QString documents = home.filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkpath(documents + QStringLiteral("/Πελάτες")));
    AppSettings::instance()->update({.palette = std::nullopt, .light = light, .lang = english ? AppLang::en : AppLang::el});
    const QString tag = english ? QStringLiteral("en") : QStringLiteral("el");

    Scene scene;
    QVERIFY(openSettled(scene, {1280, 760}));
    BrowseController *c = scene.controller();
    QTRY_VERIFY(c->total().has_value());
    BrowseExport *exporter = scene.exporter();
    FakeLauncher launcher; // the system's opener only; the dialog is the real one
    exporter->saver()->setLauncher(&launcher);
    QSignalSpy finished(exporter, &BrowseExport::finished);
    const auto exportOnce = [&] {
        if (!scene.click(QStringLiteral("exportButton")))
            return false;
        if (!QTest::qWaitFor([&] { return scene.shown(QStringLiteral("exportConfirmGo")); }, 5000))
            return false;
        QTest::qWait(300); // the opening transition
        if (!scene.click(QStringLiteral("exportConfirmGo")))
            return false;
        if (!QTest::qWaitFor([&] { return scene.shown(QStringLiteral("saveDialogName")); }, 15000))
            return false;
        QTest::qWait(300);
        return true;
    };
    const auto type = [&](const QString &text) {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, &scene.view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &scene.view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    };
    const auto typeName = [&](const QString &name) {
        QTest::keyClick(&scene.view, Qt::Key_A, Qt::ControlModifier);
        type(name);
    };
    const QString saved = I18n::trf(QStringLiteral("Αποθηκεύτηκαν {0} γραμμές"), {formatCount(*c->total())});

    QVERIFY(exportOnce());
    QCOMPARE(scene.text(QStringLiteral("saveDialogTitle")), english ? QStringLiteral("Save") : QStringLiteral("Αποθήκευση"));
    QCOMPARE(scene.find(QStringLiteral("saveDialogSave"))->property("label").toString(),
             english ? QStringLiteral("Save") : QStringLiteral("Αποθήκευση"));
    QCOMPARE(scene.text(QStringLiteral("saveDialogFolder")), documents);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(scene.text(QStringLiteral("saveDialogName")), QStringLiteral("Brontavela ") + today + QStringLiteral(".xlsx"));
    // The name without its extension is selected: typing replaces it and keeps the type.
    type(QStringLiteral("Πελάτες Αθήνας"));
    const QString typed = QStringLiteral("Πελάτες Αθήνας.xlsx");
    QCOMPARE(scene.text(QStringLiteral("saveDialogName")), typed);

    // Into a folder with a double click and back up: the typed name stays.
    QTRY_VERIFY(scene.shown(QStringLiteral("saveDialogRow_Πελάτες")));
    QQuickItem *row = scene.find(QStringLiteral("saveDialogRow_Πελάτες"));
    QTest::mouseDClick(&scene.view, Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
    QTRY_COMPARE(scene.text(QStringLiteral("saveDialogFolder")), documents + QStringLiteral("/Πελάτες"));
    QCOMPARE(scene.text(QStringLiteral("saveDialogName")), typed);
    QVERIFY(scene.click(QStringLiteral("saveDialogUp")));
    QTRY_COMPARE(scene.text(QStringLiteral("saveDialogFolder")), documents);
    QCOMPARE(scene.text(QStringLiteral("saveDialogName")), typed);
    scene.grab(QStringLiteral("browse_save_dialog_") + tag);

    // Enter in the name field saves there.
    QVERIFY(scene.click(QStringLiteral("saveDialogName")));
    QTest::keyClick(&scene.view, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toString(), saved);
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), saved);
    QTRY_VERIFY(!scene.shown(QStringLiteral("saveDialogName")));
    const QString path = documents + QLatin1Char('/') + typed;
    QVERIFY(QFile::exists(path));
    QCOMPARE(launcher.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    // Debian's interpreter, where python3-openpyxl is installed (another one may come first on PATH).
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
    QProcess python;
    python.start(interpreter,
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl, sys\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(ws.max_row); print(ws['A1'].value); print(ws['A2'].value)"),
                  path});
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0).trimmed(), QString::number(*c->total() + 1));
    QCOMPARE(lines.value(1).trimmed(), english ? QStringLiteral("Company name") : QStringLiteral("Επωνυμία"));
    QCOMPARE(lines.value(2).trimmed(), QStringLiteral("Καφέ Ένα"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray first = written.readAll();
    written.close();

    // The same name again: asked first in the interface's language; "cancel" goes back to the
    // dialog, Escape leaves it, the file stays as it was and the page says nothing was saved.
    QVERIFY(exportOnce());
    typeName(QStringLiteral("Πελάτες Αθήνας"));
    QTest::keyClick(&scene.view, Qt::Key_Return);
    QTRY_VERIFY(scene.shown(QStringLiteral("saveReplaceText")));
    QCOMPARE(scene.text(QStringLiteral("saveReplaceText")),
             I18n::trf(QStringLiteral("Το αρχείο «{0}» υπάρχει ήδη σε αυτόν τον φάκελο. Αν το αντικαταστήσεις, "
                                      "το περιεχόμενό του θα χαθεί."), {typed}));
    QTest::qWait(300);
    scene.grab(QStringLiteral("browse_save_replace_") + tag);
    QVERIFY(scene.click(QStringLiteral("saveReplaceNo")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("saveReplaceText")));
    QVERIFY(scene.shown(QStringLiteral("saveDialogName")));
    QCOMPARE(finished.size(), 1);
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
    QCOMPARE(finished.at(1).at(0).toString(), I18n::tr(QStringLiteral("Η εξαγωγή ακυρώθηκε")));
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")), I18n::tr(QStringLiteral("Η εξαγωγή ακυρώθηκε")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), first);
    written.close();
    QCOMPARE(launcher.opened.size(), 1);

    // A file picked in the list and confirmed is replaced.
    QVERIFY(exportOnce());
    typeName(QStringLiteral("άλλο"));
    QVERIFY(scene.click(QStringLiteral("saveDialogRow_") + typed));
    QCOMPARE(scene.text(QStringLiteral("saveDialogName")), typed);
    QVERIFY(scene.click(QStringLiteral("saveDialogSave")));
    QTRY_VERIFY(scene.shown(QStringLiteral("saveReplaceYes")));
    QTest::qWait(300);
    QVERIFY(scene.click(QStringLiteral("saveReplaceYes")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 15000);
    QCOMPARE(finished.at(2).at(0).toString(), saved);
    QCOMPARE(launcher.opened.size(), 2);
    QVERIFY(QFileInfo(path).size() > 0);
    QCOMPARE(QDir(documents).entryList(QDir::Files), QStringList{typed});
}

QTEST_MAIN(TestBrowsePage)
#include "tst_browse_page.moc"
