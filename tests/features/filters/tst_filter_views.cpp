// The filter panel, its pickers, the chip bar with its pick dialog and the counts bars, offscreen:
// presses go through the real controls, and every edit must come back as a complete new value.
#include "filter_chips_model.h"
#include "filter_panel_model.h"
#include "i18n.h"
#include "widgets_setup.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Three groups, of which Διαμονή sorts first although it is not listed first. pickDialog relies on
// that: the first header it finds must belong to c4 and c5, while its start selection c6 lies in
// another group.
QList<BusinessCategory> categories()
{
    return {{"c1", "Καφετέρια", "Εστίαση"}, {"c2", "Φούρνος", "Εστίαση"}, {"c3", "Ψαροταβέρνα", "Εστίαση"},
            {"c4", "Ξενοδοχείο", "Διαμονή"}, {"c5", "Κάμπινγκ", "Διαμονή"}, {"c6", "Φαρμακείο", "Υγεία"}};
}

QList<Area> areas()
{
    QList<Area> list{{"ath", "Αθήνα", "Αττική"}, {"hal", "Χαλάνδρι", "Αττική"}, {"mar", "Μαρούσι", "Αττική"},
                     {"pat", "Πάτρα", "Δυτική Ελλάδα"}, {"her", "Ηράκλειο", "Κρήτη"}};
    // Three neighbourhoods of hal, with ids made from their names, such as "hal-Πάτημα". Κάτω is
    // listed before Άνω on purpose for the checks: areaPicker expects them back in label order,
    // Άνω first.
    for (const char *name : {"Κάτω Χαλάνδρι", "Άνω Χαλάνδρι", "Πάτημα"})
        list.append({QStringLiteral("hal-") + QString::fromUtf8(name), QString::fromUtf8(name), "Αττική", 0, 0,
                     QStringLiteral("hal")});
    return list;
}

} // namespace

// One window and one pair of models serve all the test functions. Between them init() resets the
// language, the filters and the recorded edits; the panel's total, the scene's counts and the
// scroll position carry over, so a function that cares about these has to set them or run before
// they change.
class TestFilterViews : public QObject
{
    Q_OBJECT

    FilterPanelModel m_panel;
    FilterChipsModel m_chips;
    // Edits of both models go into this one list, in the order they happen.
    QList<Filters> m_edits;
    // Declared after the models, so it is destroyed before them and the scene never outlives the
    // objects its bindings read.
    QQuickView m_view;
    // Folder for the pictures; while it is empty, grab() does nothing.
    QString m_output;

    // Through the visual tree: delegates of repeaters and popups have no QObject parent to follow.
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        // A null root is allowed, so findIn() with an unknown container ends in a null item and
        // not in a crash.
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        // Depth first, and the first match wins. Names such as chipLabel occur in several chips,
        // so those have to be looked up through findIn() with their container.
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    // The search starts at the window's content item and not at the scene's root object, because
    // open popups are placed in an overlay beside that root.
    QQuickItem *find(const QString &name) const { return findItem(m_view.contentItem(), name); }

    template<typename T>
    T *find(const QString &name) const
    {
        // Follows QObject parents instead. It is meant for objects that are not items, like the
        // menu and the dialog, which the visual search cannot return.
        return m_view.rootObject()->findChild<T *>(name);
    }

    QQuickItem *findIn(const QString &container, const QString &name) const { return findItem(find(container), name); }

    void click(QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY2(item->isVisible(), qPrintable(item->objectName()));
        // Scrolling has to come before the position is worked out, since it moves the item within
        // the window.
        reveal(item);
        // The press goes to the middle of the item in scene coordinates: an item of 40 by 20 at
        // (100, 50) is pressed at (120, 60).
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, at);
    }

    // Scrolls the panel so that the item is on screen, as a user would before pressing it.
    void reveal(QQuickItem *item)
    {
        QQuickItem *panel = find(QStringLiteral("filterPanel"));
        auto *content = panel ? panel->property("contentItem").value<QQuickItem *>() : nullptr;
        // Items outside the panel's content, such as chips, menu entries and dialog buttons, need
        // no scrolling and are left where they are.
        if (!content || !content->isAncestorOf(item))
            return;
        const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal top = panel->property("contentY").toReal();
        // Both y and contentY are in content coordinates. With contentY 100 and a height of 400
        // the range 100 to 500 is visible, so an item from 480 to 520 is cut off and makes the
        // panel scroll.
        if (y < top || y + item->height() > top + panel->height()) {
            const qreal maxY = qMax<qreal>(0, panel->property("contentHeight").toReal() - panel->height());
            // Aims to put the item 80 below the top edge, but stays within the scroll range. For y
            // = 480, content of 700 and a height of 400 the target 400 is limited to 300, which
            // still shows the item. With content shorter than the panel, maxY is 0.
            panel->setProperty("contentY", qBound<qreal>(0, y - 80, maxY));
        }
    }

    void grab(const QString &name)
    {
        if (m_output.isEmpty())
            return;
        QDir().mkpath(m_output);
        // The spy exists before update() asks for a frame, so that frame cannot be missed. The
        // wait is limited to a second and its result is not checked: a picture is an extra and
        // does not decide the test.
        QSignalSpy frame(&m_view, &QQuickWindow::frameSwapped);
        m_view.update();
        frame.wait(1000);
        m_view.grabWindow().save(m_output + QStringLiteral("/filters-") + name + QStringLiteral(".png"));
    }

    // Plays the owner: both editors always get the same value, whichever of them made the edit.
    void setFilters(const Filters &f)
    {
        m_panel.setFilters(f);
        m_chips.setFilters(f);
    }

    void typeInto(QQuickItem *field, const QString &text)
    {
        click(field);
        // Key events go to the item with active focus, so typing has to wait until the click has
        // given it to the field.
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : text) {
            // Greek letters have no Qt::Key constant, so the key is sent as unknown and the
            // character travels as the event's text, which is what a text field inserts.
            QTest::sendKeyEvent(QTest::Press, &m_view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &m_view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

private slots:
    void initTestCase()
    {
        I18n::setLang(AppLang::el);
        // The casts give both pointers the common base type, without which the braced list has no
        // single element type. The lists and the handler are then set the same way for both.
        for (FilterEditor *editor : {static_cast<FilterEditor *>(&m_panel), static_cast<FilterEditor *>(&m_chips)}) {
            editor->setCategories(categories());
            editor->setAreas(areas());
            editor->setHandler([this](const Filters &f) {
                m_edits.append(f);
                setFilters(f);
            });
        }
        // The second colour is not readable as hex, so the tag chips are also drawn once with the
        // fallback colour.
        m_panel.setTags({{"t1", "Ζεστός", "#e4572e"}, {"t2", "Αργότερα", "not a colour"}});
        // No areas belong to the user, the case that switchesWithoutAreas depends on.
        m_panel.setMyAreaCount(0);
        // The style of Qt Quick Controls must be chosen before QML that uses them is loaded, so
        // this stands before the engine and the source.
        WidgetsSetup::selectStyle();
        WidgetsSetup::prepareEngine(m_view.engine());
        // Initial properties are applied while the root object is being created, so they have to
        // be set before setSource(); the scene's bindings then find the models from the start.
        m_view.setInitialProperties({{"panelModel", QVariant::fromValue(&m_panel)},
                                     {"chipsModel", QVariant::fromValue(&m_chips)}});
        m_view.setSource(QUrl::fromLocalFile(QStringLiteral(FILTER_SCENE)));
        // A scene that fails to load stops the set-up here with its first QML error. The empty
        // check is needed because first() may not be called on an empty list.
        QVERIFY2(m_view.status() == QQuickView::Ready,
                 qPrintable(m_view.errors().isEmpty() ? QString() : m_view.errors().first().toString()));
        m_view.show();
        // Mouse and key events need a window that is really exposed, so nothing may be pressed
        // before this returns.
        QVERIFY(QTest::qWaitForWindowExposed(&m_view));
        m_output = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    }

    void init()
    {
        I18n::setLang(AppLang::el);
        setFilters({});
        // Emptied last, so the list is at zero when the test function begins.
        m_edits.clear();
    }

    void panelSectionsAndClear()
    {
        QVERIFY(!find(QStringLiteral("panelClear"))->isVisible());
        QVERIFY(find(QStringLiteral("tagChips"))->isVisible());
        // Holds as long as no total has been set. The total is not reset by init(), so this check
        // has to come before the setTotal() below.
        QCOMPARE(find(QStringLiteral("panelCount"))->property("text").toString(), QStringLiteral("Υπολογισμός…"));
        m_panel.setTotal(12345);
        QCOMPARE(find(QStringLiteral("panelCount"))->property("text").toString(), QStringLiteral("12.345 αποτελέσματα"));

        click(find(QStringLiteral("status:client")));
        click(find(QStringLiteral("callback:today")));
        click(find(QStringLiteral("tag:t2")));
        QCOMPARE(m_edits.size(), 3);
        // Three clicks, three edits, and the final location holds all of them: each click built on
        // the filters set back after the one before.
        QCOMPARE(m_panel.location(), QStringLiteral("/?status=client&cb=today&tag=t2"));
        QVERIFY(find(QStringLiteral("panelClear"))->isVisible());
        // The clicks may have scrolled the panel, so it goes back to the top for the picture.
        find(QStringLiteral("filterPanel"))->setProperty("contentY", 0);
        grab(QStringLiteral("panel-el"));
        I18n::setLang(AppLang::en);
        QCOMPARE(find(QStringLiteral("panelCount"))->property("text").toString(), QStringLiteral("12,345 results"));
        grab(QStringLiteral("panel-en"));
        I18n::setLang(AppLang::el);

        // The start carries view and b besides the filters, to show that the button keeps them.
        // Clearing leaves no active filter, so the button also hides itself.
        setFilters(FilterEditor::parseLocation(QStringLiteral("/?status=client&cb=today&view=list&b=x1")));
        click(find(QStringLiteral("panelClear")));
        QCOMPARE(m_edits.last().toLocation(), QStringLiteral("/?view=list&b=x1"));
        QVERIFY(!find(QStringLiteral("panelClear"))->isVisible());
    }

    void switchesWithoutAreas()
    {
        auto *row = find(QStringLiteral("mineRow"));
        QVERIFY(row);
        // The switch must work although the user has no areas; it is not disabled or ignored.
        click(find(QStringLiteral("mineRow:switch")));
        QCOMPARE(m_edits.size(), 1);
        QVERIFY(m_edits.first().mine);
        // An empty id list stands for no area filter, so "my areas" without any area cannot be
        // expressed that way: it would show everything. A special id is expected in its place, so
        // that the list is not empty.
        QCOMPARE(m_edits.first().effectiveAreaIds({}), QStringList{QString::fromLatin1(Filters::kNoAreaId)});
        click(find(QStringLiteral("chainsRow:switch")));
        QCOMPARE(m_panel.location(), QStringLiteral("/?chains=1&mine=1"));
    }

    // The area picker: folding search, neighbourhoods under their area, selection rules by clicks.
    void areaPicker()
    {
        auto *picker = find(QStringLiteral("areaPicker"));
        QVERIFY(picker);
        auto *search = findItem(picker, QStringLiteral("pickerSearch"));
        // Capitals without accents have to find "Πάτημα".
        typeInto(search, QStringLiteral("ΠΑΤΗΜΑ"));
        // The area shows with only the matching neighbourhood under it.
        auto *rows = picker->property("model").value<QObject *>();
        // The picker's own row model, read through its properties; it shows what is listed without
        // depending on which delegates exist.
        QVERIFY(rows);
        QTRY_COMPARE(rows->property("count").toInt(), 3); // Αττική: Χαλάνδρι > Πάτημα
        QTRY_VERIFY(findItem(picker, QStringLiteral("pickRow:hal-Πάτημα")));
        click(findItem(picker, QStringLiteral("pickRow:hal-Πάτημα")));
        QCOMPARE(m_panel.areaIds(), QStringList{"hal-Πάτημα"});
        // A click on the partly ticked area selects it with all its neighbourhoods.
        click(findItem(picker, QStringLiteral("pickRow:hal")));
        // The earlier selection keeps its place, then come the area and its remaining
        // neighbourhoods in label order. Άνω and Κάτω are selected too, although the search hides
        // them: the click applies to the whole area, not to the visible rows.
        QCOMPARE(m_panel.areaIds(), (QStringList{"hal-Πάτημα", "hal", "hal-Άνω Χαλάνδρι", "hal-Κάτω Χαλάνδρι"}));
        // One chip: the area stands for its neighbourhoods.
        QCOMPARE(rows->property("chips").toList().size(), 1);
        auto *flick = find(QStringLiteral("filterPanel"));
        // Scrolls so that the picker starts 40 below the panel's top edge; the position is
        // measured in the flickable's content, the same coordinates contentY uses.
        flick->setProperty("contentY", picker->mapToItem(flick->childItems().first(), QPointF(0, 0)).y() - 40);
        grab(QStringLiteral("area-picker-el"));
        I18n::setLang(AppLang::en);
        grab(QStringLiteral("area-picker-en"));
        flick->setProperty("contentY", 0);
        // The view is shared, so the search text is taken out again for the functions that follow.
        QMetaObject::invokeMethod(search, "clear");
    }

    void chipsShowAndClear()
    {
        // Four areas give "Αθήνα + 3" below, and the five kinds category, area, status, new and
        // web give the (5), although there are ten values in all.
        setFilters(FilterEditor::parseLocation(QStringLiteral("/?cat=c1,c4&area=ath,hal,mar,pat&status=open&new=1&web=none,platform_only")));
        QCOMPARE(findIn("categoryChip", "chipLabel")->property("text").toString(), QStringLiteral("Καφετέρια, Ξενοδοχείο"));
        QCOMPARE(findIn("areaChip", "chipLabel")->property("text").toString(), QStringLiteral("Αθήνα + 3"));
        QCOMPARE(findIn("moreChip", "chipLabel")->property("text").toString(), QStringLiteral("Όλα τα φίλτρα (5)"));
        QVERIFY(find(QStringLiteral("noWebChip"))->property("active").toBool());
        // The map has no entry for new, so its figure must show "…" and not 0, while the total and
        // the other figures already have numbers.
        m_view.rootObject()->setProperty("counts", QVariantMap{{"total", 1000000}, {"open", 999}, {"client", 1234}});
        QCOMPARE(find(QStringLiteral("compactTotal"))->property("text").toString(), QStringLiteral("1.000.000 αποτελέσματα"));
        QCOMPARE(find(QStringLiteral("figure:new"))->property("text").toString(), QStringLiteral("…"));
        grab(QStringLiteral("chips-el"));
        I18n::setLang(AppLang::en);
        QCOMPARE(find(QStringLiteral("compactTotal"))->property("text").toString(), QStringLiteral("1.000.000 results"));
        grab(QStringLiteral("chips-en"));
        I18n::setLang(AppLang::el);

        // The small clear button empties its own filter and nothing else, and then hides because
        // the chip is no longer active.
        click(findIn("areaChip", "chipClear"));
        QCOMPARE(m_edits.last().areaIds, QStringList());
        QVERIFY(!findIn("areaChip", "chipClear")->isVisible());
        // The web filter holds the full pair, so the chip is active and a press clears it; from
        // any other state a press would set the pair.
        click(find(QStringLiteral("noWebChip")));
        QCOMPARE(m_edits.last().web, QList<WebStatus>());
        click(find(QStringLiteral("chainsChip")));
        QVERIFY(m_edits.last().includeChains);
        // The signal is declared in QML and has no C++ member to point to, hence the string form.
        // The chip changes no filter; it just asks for the full panel.
        QSignalSpy more(find(QStringLiteral("chips")), SIGNAL(more()));
        click(find(QStringLiteral("moreChip")));
        QCOMPARE(more.size(), 1);
    }

    void statusMenu()
    {
        click(find(QStringLiteral("statusChip")));
        auto *menu = find<QObject>(QStringLiteral("statusMenu"));
        // A popup counts as opened once its opening animation has ended, so the check is repeated
        // until then.
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *item = nullptr;
        // The entry is looked up anew on each try and kept in item, as the menu may create its
        // entries late. The inner parentheses mark the assignment as intended.
        QTRY_VERIFY((item = find(QStringLiteral("statusItem:rejected"))));
        // Without a width the entry has not been laid out, and click() would work out a wrong
        // middle.
        QTRY_VERIFY(item->isVisible() && item->width() > 0);
        click(item);
        QCOMPARE(m_edits.size(), 1);
        QCOMPARE(m_chips.statusLabel(), QStringLiteral("Απόρριψη"));
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // The pick dialog keeps a working set: Escape drops it, "Εφαρμογή" hands it over.
    void pickDialog()
    {
        setFilters(FilterEditor::parseLocation(QStringLiteral("/?cat=c6")));
        auto *dialog = find<QObject>(QStringLiteral("pickDialog"));
        click(find(QStringLiteral("categoryChip")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *header = nullptr;
        QTRY_VERIFY((header = findIn(QStringLiteral("dialogPicker"), QStringLiteral("groupHeader"))));
        // The first group (Διαμονή) selected as a whole through its header.
        click(header);
        // The header adds its group to the working set behind c6, which lies in another group and
        // stays selected.
        QCOMPARE(dialog->property("working").toStringList(), (QStringList{"c6", "c4", "c5"}));
        grab(QStringLiteral("pick-dialog-el"));
        QTest::keyClick(&m_view, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Escape has dropped the working set. The start value went in through setFilters() and not
        // through the handler, so the list must be empty.
        QVERIFY(m_edits.isEmpty());

        click(find(QStringLiteral("categoryChip")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        // On opening, the dialog copies the current filters again: c4 and c5 from the abandoned
        // round are gone.
        QCOMPARE(dialog->property("working").toStringList(), QStringList{"c6"});
        click(find(QStringLiteral("pickClear")));
        QCOMPARE(dialog->property("working").toStringList(), QStringList());
        // Clearing changes the working set alone; the dialog stays open, and nothing is handed
        // over until the apply button is pressed.
        QVERIFY(dialog->property("visible").toBool());
        I18n::setLang(AppLang::en);
        grab(QStringLiteral("pick-dialog-en"));
        click(find(QStringLiteral("pickApply")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(m_edits.size(), 1);
        QCOMPARE(m_edits.first().categoryIds, QStringList());
    }
};

// Real controls in a window need a GUI application object, unlike the tests of the models alone.
QTEST_MAIN(TestFilterViews)
#include "tst_filter_views.moc"
