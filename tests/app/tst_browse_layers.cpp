// The map page's layers under the real router and shell, over a real controller and a local
// backend: what lies on top where a user presses, presses that must stay inside the dialog, sheet
// or drop-down they land in, the popups' opaque grounds, the navigation pad's direction and a
// double press of the call button. Every press is a real mouse or key event at the control.
#include "app_cache.h"
#include "app_settings.h"
#include "browse_controller.h"
#include "browse_page_model.h"
#include "browse_shell_controller.h"
#include "business_card_model.h"
#include "card_calls.h"
#include "browse_scene.h"
#include "recording_launcher.h"
#include "repository_clients.h"
#include "search_box_model.h"
#include "shell_controller.h"
#include "test_backend.h"

#include <QFile>
#include <QNetworkProxy>
#include <QWheelEvent>
#include <QTest>

#include <algorithm>

namespace {

const QString kOne = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const QString kTwo = QStringLiteral("e2000000-0000-0000-0000-000000000002");
const QString kSeller = QStringLiteral("a0000000-0000-0000-0000-000000000002");

void useTheme(bool light)
{
    AppSettings::instance()->update({.palette = std::nullopt, .light = light, .lang = std::nullopt});
}

/**
 * The deepest item drawn on top at a scene point: what a press there reaches first. Containers
 * that draw nothing there (the window's overlay where no popup lies) are looked through.
 */
QQuickItem *topItemAt(QQuickItem *item, QPointF scenePoint)
{
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem *child = *it;
        if (!child->isVisible() || child->opacity() <= 0 || !child->contains(child->mapFromScene(scenePoint)))
            continue;
        QQuickItem *found = topItemAt(child, scenePoint);
        // An empty container (the overlay among them) neither draws nor takes a press there.
        const bool plain = child->metaObject() == &QQuickItem::staticMetaObject || child->inherits("QQuickOverlay");
        const bool empty = !(child->flags() & QQuickItem::ItemHasContents) && child->acceptedMouseButtons() == Qt::NoButton;
        if (found == child && (empty || plain))
            continue;
        return found;
    }
    return item;
}

bool isWithin(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

QPoint centreOf(const QQuickItem *item) { return item->mapToScene(item->boundingRect().center()).toPoint(); }

} // namespace

class TestBrowseLayers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { useTheme(false); }

    void searchDropDownAboveEverything();
    void pressInADialogStaysInIt();
    void popupsHaveGrounds_data();
    void popupsHaveGrounds();
    void navigationPadDirection_data();
    void navigationPadDirection();
    void doublePressOnCall();
    void tagToggleKeepsTheScroll();
    void sheetMovesByItsContent();
    void listHeaderAndSnackInView_data();
    void listHeaderAndSnackInView();

private:
    struct Scene : BrowseScene
    {
        [[nodiscard]] QObject *mapView() const { return find(QStringLiteral("mapView")); }
        /** The item a press at the named item's centre reaches first. */
        [[nodiscard]] QQuickItem *onTopOf(const QString &name) const
        {
            QQuickItem *item = find(name);
            return item ? topItemAt(view.contentItem(), item->mapToScene(item->boundingRect().center())) : nullptr;
        }
    };

    TestBackend m_backend;
    std::unique_ptr<FrameTestSettings> m_settings;
    RepositoryClients m_signIns{m_backend};
    std::unique_ptr<BackendClient> m_client;
};

void TestBrowseLayers::initTestCase()
{
    const QString failed = startMapPageBackend(m_backend, m_settings, QStringLiteral(CONTROLLER_FIXTURE));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_client = m_signIns.clientFor(kSeller);
    ShellServices::setControllerFactory([this] { return std::make_unique<BrowseShellController>(m_client.get()); });
}

void TestBrowseLayers::cleanupTestCase()
{
    ShellServices::setControllerFactory({});
    m_client.reset();
    m_backend.stop();
    AppCache::reset();
}

// The drop-down opens under the search field, where the chip rows are: every row of it is on top
// and a press on one picks it without touching a chip.
void TestBrowseLayers::searchDropDownAboveEverything()
{
    Scene scene;
    QVERIFY(scene.openSettled({1280, 760}));
    QVERIFY(scene.click(QStringLiteral("searchField")));
    for (const char c : {'2', '1', '0', '1', '0'}) // the catalogue's phones
        QTest::keyClick(&scene.view, c);
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("resultRow:2")), 10000);
    QTest::qWait(100);
    QQuickItem *dropDown = scene.find(QStringLiteral("searchDropDown"));
    QVERIFY(dropDown);
    for (int i = 0; i < 3; ++i) {
        const QString row = QStringLiteral("resultRow:%1").arg(i);
        QVERIFY2(isWithin(scene.onTopOf(row), dropDown), qPrintable(row + QStringLiteral(" is covered")));
    }
    const QString location = scene.router()->location();
    const QString id = scene.model()->searchBox()->property("results").toList().at(1).toMap().value("id").toString();
    QVERIFY(!id.isEmpty());
    scene.grab(QStringLiteral("layers_search_dropdown"));
    QVERIFY(scene.click(QStringLiteral("resultRow:1")));
    QTRY_COMPARE(scene.model()->selectedId(), id);
    QVERIFY(!scene.shown(QStringLiteral("pickDialog")));
    QVERIFY(!scene.shown(QStringLiteral("statusMenu")));
    QVERIFY(!scene.shown(QStringLiteral("callbackMenu")));
    QCOMPARE(scene.controller()->filters().categoryIds, QStringList());
    Q_UNUSED(location);
}

// A press on a control drawn over the map, and one inside a dialog, stay there: the pin of
// another business right under them keeps still, and the card keeps its business.
void TestBrowseLayers::pressInADialogStaysInIt()
{
    Scene scene;
    QVERIFY(scene.openSettled({1280, 760}));
    QVERIFY(scene.openCard(kOne));
    const auto pinUnder = [&](QPointF target) -> QQuickItem * {
        QObject *map = scene.mapView();
        QMetaObject::invokeMethod(map, "jumpTo", Q_ARG(double, 37.981), Q_ARG(double, 23.721), Q_ARG(double, 18.0));
        QCoreApplication::processEvents();
        auto *mapItem = qobject_cast<QQuickItem *>(map);
        const QPointF centre = mapItem->mapToScene(QPointF(mapItem->width() / 2, mapItem->height() / 2));
        QMetaObject::invokeMethod(map, "panBy", Q_ARG(double, target.x() - centre.x()), Q_ARG(double, target.y() - centre.y()));
        QQuickItem *pins = scene.find(QStringLiteral("pins"));
        QQuickItem *pin = nullptr;
        // The pin's absence is the answer the caller checks, so a wait that ends without one is no failure here.
        (void)QTest::qWaitFor([&] {
            QMetaObject::invokeMethod(pins, "itemFor", Q_RETURN_ARG(QQuickItem *, pin), Q_ARG(QString, kTwo));
            return pin != nullptr;
        });
        return pin && (centreOf(pin) - target.toPoint()).manhattanLength() < 6 ? pin : nullptr;
    };

    // A chip of the top bar.
    QQuickItem *chip = scene.find(QStringLiteral("noWebChip"));
    QVERIFY(chip);
    QQuickItem *pin = pinUnder(chip->mapToScene(chip->boundingRect().center()));
    QVERIFY2(pin, "the pin is not under the chip");
    QTest::mouseClick(&scene.view, Qt::LeftButton, {}, centreOf(pin));
    QTRY_COMPARE(scene.controller()->filters().web.size(), qsizetype(2));
    QTest::qWait(600);
    QCOMPARE(scene.model()->selectedId(), kOne);

    // Card → «Κλήση» → «Να ξαναπάρω» → a day of the date picker.
    RecordingLauncher launcher;
    auto *calls = scene.model()->cardModel()->property("calls").value<CardCalls *>();
    QVERIFY(calls);
    calls->setLauncher(&launcher);
    QVERIFY(scene.click(QStringLiteral("callButton")));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("outcome_callback")), 10000);
    QTest::qWait(300);
    QVERIFY(scene.click(QStringLiteral("outcome_callback")));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("dateGrid")), 10000);
    QTest::qWait(300);
    QQuickItem *grid = scene.find(QStringLiteral("dateGrid"));
    pin = pinUnder(grid->mapToScene(grid->boundingRect().center()));
    QVERIFY2(pin, "the pin is not under the calendar");
    QTest::mouseClick(&scene.view, Qt::LeftButton, {}, centreOf(pin));
    QTest::qWait(600);
    QCOMPARE(scene.model()->cardModel()->businessId(), kOne);
    QCOMPARE(scene.model()->selectedId(), kOne);
    QVERIFY(scene.router()->location().contains(kOne));
}

void TestBrowseLayers::popupsHaveGrounds_data()
{
    QTest::addColumn<bool>("light");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("popup");
    for (const bool light : {false, true}) {
        const char *theme = light ? "light" : "dark";
        QTest::addRow("filter drawer, %s", theme) << light << "moreChip" << "filterDrawer";
        QTest::addRow("status menu, %s", theme) << light << "statusChip" << "statusMenu";
        QTest::addRow("area picker, %s", theme) << light << "areaChip" << "pickDialog";
    }
}

// A popup's ground is opaque: where it has no text, it shows its own colour, not the map's.
void TestBrowseLayers::popupsHaveGrounds()
{
    QFETCH(bool, light);
    QFETCH(QString, opener);
    QFETCH(QString, popup);
    useTheme(light);
    Scene scene;
    QVERIFY(scene.openSettled({1280, 760}));
    QVERIFY(scene.click(opener));
    QObject *shown = scene.view.rootObject()->findChild<QObject *>(popup);
    QVERIFY(shown);
    QTRY_VERIFY(shown->property("opened").toBool());
    QTest::qWait(400);
    auto *background = shown->property("background").value<QQuickItem *>();
    QVERIFY(background);
    const QColor ground = background->property("color").value<QColor>();
    QCOMPARE(ground.alpha(), 255);
    // A point of the ground's left edge band, where no entry or text lies.
    const QPoint probe = background->mapToScene(QPointF(4, background->height() / 2)).toPoint();
    const QImage image = scene.view.grabWindow();
    const QColor seen = image.pixelColor(probe * image.devicePixelRatio());
    scene.grab(QStringLiteral("layers_%1_%2").arg(popup, light ? QStringLiteral("light") : QStringLiteral("dark")));
    // The style's own parts of it (a dialog's title and button rows) follow the theme too.
    if (QObject *header = shown->property("header").value<QObject *>()) {
        auto *headerItem = qobject_cast<QQuickItem *>(header);
        const QPoint inHeader = headerItem->mapToScene(QPointF(headerItem->width() - 8, 4)).toPoint();
        const QColor headerSeen = image.pixelColor(inHeader * image.devicePixelRatio());
        QVERIFY2(std::abs(headerSeen.lightness() - ground.lightness()) < 40,
                 qPrintable(QStringLiteral("header %1 on ground %2").arg(headerSeen.name(), ground.name())));
    }
    QVERIFY2(std::abs(seen.red() - ground.red()) <= 3 && std::abs(seen.green() - ground.green()) <= 3
                 && std::abs(seen.blue() - ground.blue()) <= 3,
             qPrintable(QStringLiteral("ground %1, seen %2").arg(ground.name(), seen.name())));
}

void TestBrowseLayers::navigationPadDirection_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("north"); // +1: the centre goes north, -1 south, 0 stays
    QTest::addColumn<int>("east");
    QTest::newRow("up") << "navUp" << 1 << 0;
    QTest::newRow("down") << "navDown" << -1 << 0;
    QTest::newRow("left") << "navLeft" << 0 << -1;
    QTest::newRow("right") << "navRight" << 0 << 1;
}

// «Μετακίνηση πάνω» shows what lies north of the view, «αριστερά» what lies west.
void TestBrowseLayers::navigationPadDirection()
{
    QFETCH(QString, button);
    QFETCH(int, north);
    QFETCH(int, east);
    Scene scene;
    QVERIFY(scene.openSettled({1280, 760}));
    QVERIFY(scene.click(QStringLiteral("navToggle")));
    QTRY_VERIFY(scene.shown(button));
    QTest::qWait(200);
    QObject *map = scene.mapView();
    const double lat = map->property("centerLat").toDouble();
    const double lng = map->property("centerLng").toDouble();
    QVERIFY(scene.click(button));
    QTRY_VERIFY(map->property("centerLat").toDouble() != lat || map->property("centerLng").toDouble() != lng);
    const auto sign = [](double d) { return std::abs(d) < 1e-9 ? 0 : (d > 0 ? 1 : -1); };
    QCOMPARE(sign(map->property("centerLat").toDouble() - lat), north);
    QCOMPARE(sign(map->property("centerLng").toDouble() - lng), east);
}

// A double click on «Κλήση»: one call logged, and the outcome question stays until answered.
void TestBrowseLayers::doublePressOnCall()
{
    Scene scene;
    QVERIFY(scene.openSettled({1280, 760}));
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.call_log")));
    QVERIFY(scene.openCard(kOne));
    RecordingLauncher launcher;
    auto *calls = scene.model()->cardModel()->property("calls").value<CardCalls *>();
    calls->setLauncher(&launcher);
    QQuickItem *button = scene.find(QStringLiteral("callButton"));
    QVERIFY(button);
    QTest::mouseDClick(&scene.view, Qt::LeftButton, {}, centreOf(button));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("outcome_callback")), 10000);
    QTest::qWait(300);
    // Another press at the button, now under the question's shade, changes nothing either.
    QTest::mouseClick(&scene.view, Qt::LeftButton, {}, centreOf(button));
    QTest::qWait(600);
    QVERIFY(scene.shown(QStringLiteral("outcome_callback")));
    QCOMPARE(m_backend.value(QStringLiteral("select count(*) from public.call_log where business_id = '%1'").arg(kOne)),
             QByteArray("1"));
    QCOMPARE(launcher.opened.size(), 1);
    QTest::keyClick(&scene.view, Qt::Key_Escape);
    QTRY_VERIFY(!scene.shown(QStringLiteral("outcome_callback")));
}

// The card scrolled down to its tags, the first one put on: its pill appears at the card's top,
// and the chip just pressed stays under the pointer.
void TestBrowseLayers::tagToggleKeepsTheScroll()
{
    const QString team = QStringLiteral("aa000000-0000-0000-0000-000000000000");
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.team_tags")));
    for (int i = 1; i <= 8; ++i)
        QVERIFY(m_backend.exec(QStringLiteral("insert into public.team_tags (id, team_id, name, color) values "
                                              "('bb000000-0000-0000-0000-00000000000%1', '%2', 'Ετικέτα %1', '#3B82F6')")
                                   .arg(i)
                                   .arg(team)));
    Scene scene;
    QVERIFY(scene.openSettled({1280, 760}));
    QVERIFY(scene.openCard(kOne));
    const auto tagName = [](int i) { return QStringLiteral("tag_bb000000-0000-0000-0000-00000000000%1").arg(i); };
    QTRY_VERIFY_WITH_TIMEOUT(scene.find(tagName(8)), 10000);
    QQuickItem *flick = scene.find(tagName(8));
    while (flick && !flick->inherits("QQuickFlickable"))
        flick = flick->parentItem();
    QVERIFY(flick);
    const auto pillsHeight = [&] { return scene.shown(QStringLiteral("cardPills")) ? scene.find(QStringLiteral("cardPills"))->height() : 0.0; };
    // Tags one by one until their pills take another row at the card's top.
    bool grew = false;
    for (int i = 1; i <= 8 && !grew; ++i) {
        const double bottom = flick->property("contentHeight").toDouble() - flick->height();
        QVERIFY2(bottom > 60, "the card does not scroll");
        flick->setProperty("contentY", bottom - 40);
        QTest::qWait(150);
        const double pillsBefore = pillsHeight();
        const QPointF before = scene.find(tagName(i))->mapToScene(QPointF(0, 0));
        QVERIFY(scene.click(tagName(i)));
        QTRY_VERIFY_WITH_TIMEOUT(scene.find(tagName(i))->property("selected").toBool(), 10000);
        QTest::qWait(300);
        grew = pillsHeight() > pillsBefore;
        const QPointF after = scene.find(tagName(i))->mapToScene(QPointF(0, 0));
        QVERIFY2(std::abs(after.y() - before.y()) < 2, qPrintable(QStringLiteral("tag %1 moved by %2").arg(i).arg(after.y() - before.y())));
    }
    QVERIFY(grew);
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.team_tags")));
}

// The narrow sheet: a drag on the card's content (not only its top strip) pulls it up; fully
// open, the same drag scrolls the card and leaves the sheet where it is.
void TestBrowseLayers::sheetMovesByItsContent()
{
    Scene scene;
    QVERIFY(scene.openSettled({420, 820}));
    QVERIFY(scene.openCard(kOne));
    QQuickItem *sheet = scene.find(QStringLiteral("cardSheet"));
    QVERIFY(sheet);
    const auto size = [&] { return sheet->property("sheetHeight").toDouble() / sheet->height(); };
    QTRY_VERIFY(qAbs(size() - 0.58) < 0.01);
    const auto drag = [&](const QString &name, int dy) {
        QQuickItem *item = scene.find(name);
        QVERIFY(item);
        const QPoint from = centreOf(item);
        QTest::mousePress(&scene.view, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(&scene.view, from + QPoint(0, dy * i / 10), 30);
        QTest::mouseRelease(&scene.view, Qt::LeftButton, {}, from + QPoint(0, dy), 30);
        QCoreApplication::processEvents();
    };
    drag(QStringLiteral("cardCategory"), -250);
    QTRY_VERIFY(qAbs(size() - 0.92) < 0.01);
    QTest::qWait(300);
    QVERIFY(scene.router()->location().contains(kOne));

    QQuickItem *flick = scene.find(QStringLiteral("cardName"));
    while (flick && !flick->inherits("QQuickFlickable"))
        flick = flick->parentItem();
    QVERIFY(flick);
    QCOMPARE(flick->property("contentY").toDouble(), 0.0);
    drag(QStringLiteral("callButton"), -200);
    QTRY_VERIFY(flick->property("contentY").toDouble() > 50);
    QTest::qWait(300);
    QVERIFY(qAbs(size() - 0.92) < 0.01);

    // The card's list takes no input itself in the sheet: the wheel still scrolls it.
    {
        QTest::qWait(600); // the fling of the drag up has run out
        const qreal before = flick->property("contentY").toDouble();
        const QPointF at = centreOf(scene.find(QStringLiteral("sheetPanel")));
        QWheelEvent wheel(at, scene.view.mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&scene.view, &wheel);
        QTRY_VERIFY(flick->property("contentY").toDouble() > before + 20);
        QVERIFY(qAbs(size() - 0.92) < 0.01);
    }

    // Down, a scrolled card first scrolls back towards its top with the sheet staying open...
    const qreal scrolled = flick->property("contentY").toDouble();
    drag(QStringLiteral("sheetPanel"), qRound(scrolled / 2));
    QTest::qWait(300);
    QVERIFY2(flick->property("contentY").toDouble() < scrolled - 10,
             qPrintable(QStringLiteral("the card stayed scrolled by %1 (was %2)").arg(flick->property("contentY").toDouble()).arg(scrolled)));
    QVERIFY2(size() > 0.9, qPrintable(QStringLiteral("the sheet came down to %1 while the card scrolled back").arg(size())));
    // ...and once at its top the sheet comes down with the rest of the drag.
    drag(QStringLiteral("sheetPanel"), 250);
    QTRY_VERIFY2(size() < 0.8, qPrintable(QStringLiteral("the sheet stayed at %1").arg(size())));
    QCOMPARE(flick->property("contentY").toDouble(), 0.0);
    QTest::qWait(300);
    QVERIFY(scene.router()->location().contains(kOne));
}

void TestBrowseLayers::listHeaderAndSnackInView_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1280;
    QTest::newRow("narrow") << 420;
}

// With a card open the chips take more rows: the list's header line stays clear of them. A long
// message wraps inside the window.
void TestBrowseLayers::listHeaderAndSnackInView()
{
    QFETCH(int, width);
    Scene scene;
    QVERIFY(scene.openSettled({width, 760}));
    QVERIFY(scene.openCard(kOne));
    QVERIFY(scene.click(QStringLiteral("viewList")));
    QTRY_VERIFY(scene.shown(QStringLiteral("listHeader")));
    QTest::qWait(200);
    QQuickItem *header = scene.find(QStringLiteral("listHeader"));
    for (const QPointF at : {QPointF(4, header->height() / 2), QPointF(header->width() / 2, header->height() / 2)}) {
        QQuickItem *top = topItemAt(scene.view.contentItem(), header->mapToScene(at));
        QVERIFY2(top == header, qPrintable(QStringLiteral("the header is under %1").arg(QString::fromLatin1(top->metaObject()->className()))));
    }
    QMetaObject::invokeMethod(scene.page(), "showSnack",
                              Q_ARG(QVariant, QVariant(QStringLiteral("Η εγγραφή άλλαξε εν τω μεταξύ από άλλο μέλος της ομάδας. "
                                                                      "Δεν έγινε αναίρεση και τα στοιχεία ξαναφορτώθηκαν."))));
    QTRY_VERIFY(scene.shown(QStringLiteral("snackText")));
    QQuickItem *snack = scene.find(QStringLiteral("snackText"));
    const QRectF box = snack->mapRectToScene(snack->boundingRect());
    scene.grab(QStringLiteral("layers_list_snack_%1").arg(width));
    QVERIFY2(box.left() >= 0 && box.right() <= width, qPrintable(QStringLiteral("%1..%2").arg(box.left()).arg(box.right())));
}

QTEST_MAIN(TestBrowseLayers)
#include "tst_browse_layers.moc"
