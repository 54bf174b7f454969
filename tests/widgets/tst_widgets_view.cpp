#include "app_settings.h"
#include "contrast.h"
#include "file_saver.h"
#include "i18n.h"
#include "memory_preference_store.h"
#include "quick_find.h"
#include "soft_shadow.h"
#include "widget_scene.h"
#include "widgets_setup.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSGRendererInterface>
#include <QTest>

#include <memory>

namespace {

QVariant prop(QObject *object, const char *name) { return object->property(name); }

QString accessibleName(QQuickItem *item)
{
    // Accessible.name lives on the attached object.
    for (QObject *child : item->children()) {
        if (QString::fromLatin1(child->metaObject()->className()).contains(u"QQuickAccessibleAttached"))
            return child->property("name").toString();
    }
    return QString();
}

} // namespace

class TestWidgetsView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_store = std::make_shared<MemoryPreferenceStore>();
        m_scope = std::make_unique<ScopedPreferenceStore>(m_store);
        const QString failed = showWidgetScene(m_view, QStringLiteral(WIDGET_SCENE));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_output = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    }
    void cleanupTestCase()
    {
        AppSettings::instance()->update({.palette = AppPalette::ocean, .light = false, .lang = AppLang::el});
        m_scope.reset();
    }

    void switchesEverythingAtOnce_data()
    {
        QTest::addColumn<AppPalette>("palette");
        QTest::addColumn<bool>("light");
        QTest::addColumn<AppLang>("lang");
        for (AppPalette palette : AppPalettes::all()) {
            for (bool light : {false, true}) {
                for (AppLang lang : AppLangs::all()) {
                    const QString name = QStringLiteral("%1-%2-%3").arg(AppPalettes::name(palette),
                        light ? QStringLiteral("light") : QStringLiteral("dark"), AppLangs::code(lang));
                    QTest::newRow(qPrintable(name)) << palette << light << lang;
                }
            }
        }
    }
    void switchesEverythingAtOnce()
    {
        QFETCH(AppPalette, palette);
        QFETCH(bool, light);
        QFETCH(AppLang, lang);
        AppSettings::instance()->update({.palette = palette, .light = light, .lang = lang});
        const bool en = lang == AppLang::en;
        QQuickItem *root = m_view.rootObject();

        QCOMPARE(prop(root, "color").value<QColor>(), AppColors::background());
        const Palette expected = light ? Palette::light(palette) : Palette::dark(palette);
        QCOMPARE(AppColors::background().rgba(), expected.background);

        auto *glassBox = root->findChild<QQuickItem *>(QStringLiteral("glassBox"));
        QVERIFY(glassBox);
        QCOMPARE(prop(glassBox, "color").value<QColor>().rgb(), AppColors::surface().rgb());
        auto *title = root->findChild<QQuickItem *>(QStringLiteral("glassTitle"));
        QCOMPARE(prop(title, "text").toString(), en ? QStringLiteral("Settings") : QStringLiteral("Ρυθμίσεις"));
        QCOMPARE(prop(title, "color").value<QColor>(), AppColors::text());
        auto *line = root->findChild<QQuickItem *>(QStringLiteral("glassLine"));
        QCOMPARE(prop(line, "text").toString(), en ? QStringLiteral("3 of 12 · Food & drink") : QStringLiteral("3 από 12 · Εστίαση"));

        auto *client = root->findChild<QQuickItem *>(QStringLiteral("badgeClient"));
        QCOMPARE(accessibleName(client), en ? QStringLiteral("Client, new business") : QStringLiteral("Πελάτης, νέα επιχείρηση"));
        auto *open = root->findChild<QQuickItem *>(QStringLiteral("badgeOpen"));
        QCOMPARE(accessibleName(open), en ? QStringLiteral("Open") : QStringLiteral("Ανοιχτό"));
        QVERIFY(!open->findChild<QQuickItem *>(QStringLiteral("newDot"))->isVisible());
        auto *dot = client->findChild<QQuickItem *>(QStringLiteral("newDot"));
        QVERIFY(dot->isVisible());
        QCOMPARE(prop(dot, "color").value<QColor>(), QColor::fromRgba(0xFFF5B83D));
        auto *ring = client->findChild<QQuickItem *>(QStringLiteral("statusRing"));
        QCOMPARE(prop(ring, "color").value<QColor>(), AppColors::background());

        auto *save = root->findChild<QQuickItem *>(QStringLiteral("saveButton"));
        auto *inert = root->findChild<QQuickItem *>(QStringLiteral("inertButton"));
        QCOMPARE(save->opacity(), 1.0);
        QCOMPARE(inert->opacity(), 0.5);
        QVERIFY(!inert->isEnabled());
        auto *saveLabel = save->findChild<QQuickItem *>(QStringLiteral("gradientButtonLabel"));
        QCOMPARE(prop(saveLabel, "text").toString(), en ? QStringLiteral("Save") : QStringLiteral("Αποθήκευση"));
        QCOMPARE(prop(saveLabel, "color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(prop(save, "gradientFrom").value<QColor>(), AppColors::accent());
        QCOMPARE(prop(save, "gradientTo").value<QColor>(), AppColors::accent2());

        auto *probe = root->findChild<QQuickItem *>(QStringLiteral("settingsProbe"));
        QCOMPARE(prop(probe, "text").toString(), QStringLiteral("%1/%2/%3/%3").arg(AppPalettes::name(palette),
                 light ? QStringLiteral("true") : QStringLiteral("false"), AppLangs::code(lang)));

        auto *styled = root->findChild<QQuickItem *>(QStringLiteral("styledLabel"));
        QCOMPARE(prop(styled, "color").value<QColor>(), AppColors::text());
        QCOMPARE(prop(styled, "text").toString(), en ? QStringLiteral("Loading…") : QStringLiteral("Φόρτωση…"));

        const QImage image = m_view.grabWindow();
        QVERIFY(!image.isNull());
        // The page background really is painted in the palette's colour.
        QCOMPARE(image.pixelColor(5, 5).rgb(), AppColors::background().rgb());
        if (!m_output.isEmpty()) {
            QDir().mkpath(m_output);
            QVERIFY(image.save(m_output + QStringLiteral("/widgets-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))));
        }
    }

    void tapsReachOnlyAnActiveButton()
    {
        QQuickItem *root = m_view.rootObject();
        auto *save = root->findChild<QQuickItem *>(QStringLiteral("saveButton"));
        auto *inert = root->findChild<QQuickItem *>(QStringLiteral("inertButton"));
        const int before = prop(save, "pressCount").toInt();
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, save->mapToScene(QPointF(20, 20)).toPoint());
        QCOMPARE(prop(save, "pressCount").toInt(), before + 1);
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, inert->mapToScene(QPointF(20, 20)).toPoint());
        QCOMPARE(prop(save, "pressCount").toInt(), before + 1);
    }

    // Reached with Tab, the gradient button shows where the keyboard is, and Space presses it.
    void keyboardFocusShows()
    {
        QQuickItem *root = m_view.rootObject();
        auto *save = root->findChild<QQuickItem *>(QStringLiteral("saveButton"));
        auto *ring = save->findChild<QQuickItem *>(QStringLiteral("gradientFocusRing"));
        QVERIFY(ring);
        QVERIFY(!ring->isVisible());
        m_view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_view));
        // Tabbed to (an earlier press may have left the focus on it: that focus is let go first).
        save->setFocus(false);
        for (int i = 0; i < 40 && !save->hasActiveFocus(); ++i)
            QTest::keyClick(&m_view, Qt::Key_Tab);
        QVERIFY(save->hasActiveFocus());
        QTRY_VERIFY(ring->isVisible());
        const int before = prop(save, "pressCount").toInt();
        QTest::keyClick(&m_view, Qt::Key_Space);
        QCOMPARE(prop(save, "pressCount").toInt(), before + 1);
        save->setFocus(false);
        QTRY_VERIFY(!ring->isVisible());
    }

    void theSaveDialogOpensWithTheSuggestedName()
    {
        auto *saver = m_view.rootObject()->findChild<FileSaver *>(QStringLiteral("fileSaver"));
        QVERIFY(saver);
        QSignalSpy cancelled(saver, &FileSaver::cancelled);
        saver->save("x", QStringLiteral("csv"), QStringLiteral("Λίστα: Αθήνα"), QStringLiteral("text/csv"), QStringLiteral("CSV"));
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = findItem(m_view.contentItem(), QStringLiteral("saveDialogName"))) && name->isVisible());
        QCOMPARE(name->property("text").toString(), QStringLiteral("Λίστα  Αθήνα.csv"));
        QCOMPARE(findItem(m_view.contentItem(), QStringLiteral("saveDialogType"))->property("text").toString(),
                 I18n::trf(QStringLiteral("Τύπος αρχείου: {0} (*.{1})"), {QStringLiteral("CSV"), QStringLiteral("csv")}));
        QCOMPARE(findItem(m_view.contentItem(), QStringLiteral("saveDialogFolder"))->property("text").toString(),
                 QDir::toNativeSeparators(saver->startFolder().toLocalFile()));
        QTest::qWait(300);
        if (!m_output.isEmpty())
            QVERIFY(m_view.grabWindow().save(m_output + QStringLiteral("/widgets-save-dialog.png")));
        QTest::keyClick(&m_view, Qt::Key_Escape);
        QTRY_COMPARE(cancelled.size(), 1);
        QVERIFY(!saver->asking());
        QTRY_VERIFY(!name->isVisible());
    }
    // The pickers are modal: a press on a day or beside the picker never reaches what lies under
    // it, days outside the range answer nothing and the month steps stop at the range's months.
    void datePickerKeepsToItsRange()
    {
        QQuickWindow window;
        window.resize(480, 640);
        auto scene = pickerScene(window, "DatePicker { id: picker; objectName: 'picker' }");
        QVERIFY(scene.root);
        QObject *picker = scene.root->findChild<QObject *>(QStringLiteral("picker"));
        QSignalSpy chosen(picker, SIGNAL(chosen(int,int,int)));
        QSignalSpy cancelled(picker, SIGNAL(cancelled()));
        const auto item = [&window](const QString &name) { return findItem(window.contentItem(), name); };
        const auto click = [&window](QQuickItem *target) {
            QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
        };
        const auto ask = [picker] {
            QMetaObject::invokeMethod(picker, "ask", Q_ARG(QVariant, QStringLiteral("2026-03-10")), Q_ARG(QVariant, QStringLiteral("2026-03-05")),
                                      Q_ARG(QVariant, QStringLiteral("2026-04-02")), Q_ARG(QVariant, QStringLiteral("Ημερομηνία επανάκλησης")));
        };

        ask();
        QTRY_VERIFY(item(QStringLiteral("day_2026-3-6")) && item(QStringLiteral("day_2026-3-6"))->isVisible());
        QTest::qWait(300);
        QCOMPARE(picker->property("title").toString(), QStringLiteral("Ημερομηνία επανάκλησης"));
        if (!m_output.isEmpty()) {
            for (const bool light : {false, true}) {
                AppSettings::instance()->update({.palette = AppPalette::ocean, .light = light, .lang = light ? AppLang::en : AppLang::el});
                QTest::qWait(50);
                QVERIFY(window.grabWindow().save(m_output + QStringLiteral("/widgets-date-picker-%1.png").arg(light ? u"light-en" : u"dark-el")));
            }
            AppSettings::instance()->update({.palette = AppPalette::ocean, .light = false, .lang = AppLang::el});
        }
        QVERIFY(!item(QStringLiteral("datePrevMonth"))->isEnabled());
        click(item(QStringLiteral("day_2026-3-4")));
        QTest::qWait(100);
        QCOMPARE(chosen.size(), 0);
        QVERIFY(picker->property("visible").toBool());
        click(item(QStringLiteral("dateNextMonth")));
        QTRY_VERIFY(item(QStringLiteral("day_2026-4-2")));
        QVERIFY(!item(QStringLiteral("dateNextMonth"))->isEnabled());
        click(item(QStringLiteral("dateNextMonth")));
        QCOMPARE(picker->property("shownMonth").toInt(), 3);
        click(item(QStringLiteral("day_2026-4-3")));
        QTest::qWait(100);
        QCOMPARE(chosen.size(), 0);
        click(item(QStringLiteral("day_2026-4-2")));
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first(), (QVariantList{2026, 4, 2}));
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(cancelled.size(), 0);
        QCOMPARE(scene.under->property("presses").toInt(), 0);

        // Beside it and Escape: a cancel each, and still nothing under it is pressed.
        ask();
        QTRY_VERIFY(picker->property("opened").toBool());
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_COMPARE(cancelled.size(), 1);
        ask();
        QTRY_VERIFY(picker->property("opened").toBool());
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_COMPARE(cancelled.size(), 2);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(scene.under->property("presses").toInt(), 0);
    }

    void timePickerAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answers");
        QTest::newRow("ok") << QStringLiteral("timeOk") << true;
        QTest::newRow("enter") << QStringLiteral("enter") << true;
        QTest::newRow("cancel") << QStringLiteral("timeCancel") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
    }
    void timePickerAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, answers);
        QQuickWindow window;
        window.resize(480, 640);
        auto scene = pickerScene(window, "TimePicker { id: picker; objectName: 'picker' }");
        QVERIFY(scene.root);
        QObject *picker = scene.root->findChild<QObject *>(QStringLiteral("picker"));
        QSignalSpy chosen(picker, SIGNAL(chosen(int,int)));
        QSignalSpy cancelled(picker, SIGNAL(cancelled()));
        QMetaObject::invokeMethod(picker, "ask", Q_ARG(QVariant, 15), Q_ARG(QVariant, 30), Q_ARG(QVariant, QStringLiteral("Ώρα ραντεβού")));
        QTRY_VERIFY(picker->property("opened").toBool());
        QQuickItem *hour = findItem(window.contentItem(), QStringLiteral("timeHour"));
        QCOMPARE(hour->property("displayText").toString(), QStringLiteral("15"));
        QTest::keyClick(&window, Qt::Key_Up); // the hour field has the focus
        if (!m_output.isEmpty() && how == u"timeOk") {
            AppSettings::instance()->update({.palette = AppPalette::ocean, .light = true, .lang = AppLang::en});
            QTest::qWait(50);
            QVERIFY(window.grabWindow().save(m_output + QStringLiteral("/widgets-time-picker-light-en.png")));
            AppSettings::instance()->update({.palette = AppPalette::ocean, .light = false, .lang = AppLang::el});
        }
        QTRY_COMPARE(hour->property("value").toInt(), 16);
        if (how == u"enter")
            QTest::keyClick(&window, Qt::Key_Return);
        else if (how == u"escape")
            QTest::keyClick(&window, Qt::Key_Escape);
        else {
            QQuickItem *button = findItem(window.contentItem(), how);
            QTest::mouseClick(&window, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        }
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(chosen.size(), answers ? 1 : 0);
        QCOMPARE(cancelled.size(), answers ? 0 : 1);
        if (answers)
            QCOMPARE(chosen.first(), (QVariantList{16, 30}));
    }

    // Whatever way the time is set, the answer is exactly what the fields show: typed digits
    // count with Enter as with «Εντάξει», also when the field being typed in still has the focus.
    // A step is a space-separated word: "type:16" replaces the focused field's text, "Tab",
    // "Enter", "Up" and "Down" are keys, "ok" presses «Εντάξει», "up:<field>" presses the field's
    // up arrow with the mouse.
    void timePickerKeepsWhatWasSet_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::newRow("the hour typed, Enter") << "type:16 Enter" << 16 << 30;
        QTest::newRow("hour and minutes typed, Enter in the minutes") << "type:14 Tab type:35 Enter" << 14 << 35;
        QTest::newRow("minutes off the five-minute steps") << "type:14 Tab type:37 Enter" << 14 << 37;
        QTest::newRow("typed, «Εντάξει» pressed") << "type:14 Tab type:35 ok" << 14 << 35;
        QTest::newRow("the hour typed, then the minutes' arrow") << "type:9 Tab Down Enter" << 9 << 25;
        QTest::newRow("the arrows") << "Up Tab Down Enter" << 11 << 25;
        QTest::newRow("the mouse on the arrows") << "up:timeHour up:timeHour up:timeMinute ok" << 12 << 35;
        QTest::newRow("single digits, the minutes emptied to zero") << "type:7 Tab type:0 Enter" << 7 << 0;
    }
    void timePickerKeepsWhatWasSet()
    {
        QFETCH(QString, steps);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QQuickWindow window;
        window.resize(480, 640);
        auto scene = pickerScene(window, "TimePicker { id: picker; objectName: 'picker' }");
        QVERIFY(scene.root);
        QObject *picker = scene.root->findChild<QObject *>(QStringLiteral("picker"));
        QSignalSpy chosen(picker, SIGNAL(chosen(int,int)));
        QMetaObject::invokeMethod(picker, "ask", Q_ARG(QVariant, 10), Q_ARG(QVariant, 30), Q_ARG(QVariant, QStringLiteral("Ώρα ραντεβού")));
        QTRY_VERIFY(picker->property("opened").toBool());
        QTRY_VERIFY(window.activeFocusItem());
        const auto clickAt = [&window](QQuickItem *target) {
            QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
        };
        for (const QString &step : steps.split(u' ')) {
            if (step.startsWith(u"type:")) {
                QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(&window, Qt::Key_Backspace);
                for (const QChar c : step.mid(5)) {
                    QTest::sendKeyEvent(QTest::Press, &window, Qt::Key(Qt::Key_0 + c.digitValue()), QString(c), Qt::NoModifier);
                    QTest::sendKeyEvent(QTest::Release, &window, Qt::Key(Qt::Key_0 + c.digitValue()), QString(c), Qt::NoModifier);
                }
            } else if (step.startsWith(u"up:")) {
                QQuickItem *box = findItem(window.contentItem(), step.mid(3));
                QVERIFY(box);
                auto *indicator = box->property("up").value<QObject *>()->property("indicator").value<QQuickItem *>();
                QVERIFY(indicator);
                clickAt(indicator);
            } else if (step == u"ok") {
                clickAt(findItem(window.contentItem(), QStringLiteral("timeOk")));
            } else {
                const Qt::Key key = step == u"Tab" ? Qt::Key_Tab : step == u"Enter" ? Qt::Key_Return
                                  : step == u"Up"  ? Qt::Key_Up  : Qt::Key_Down;
                QTest::keyClick(&window, key);
            }
            QTest::qWait(20);
        }
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first(), (QVariantList{hour, minute}));
    }

    // The dialog drawn inside its page: its scrim keeps presses from the page, Escape rejects it.
    void pageDialogHoldsThePage()
    {
        QQuickWindow window;
        window.resize(480, 640);
        auto scene = pickerScene(window, "PageDialog { id: dialog; objectName: 'dialog'; title: 'Τίτλος'\n"
                                         "  Text { text: 'σώμα' }\n"
                                         "  actions: [ Button { objectName: 'dialogOk'; text: 'Εντάξει'; onClicked: dialog.close() } ] }");
        QVERIFY(scene.root);
        auto *dialog = scene.root->findChild<QQuickItem *>(QStringLiteral("dialog"));
        QSignalSpy rejected(dialog, SIGNAL(rejected()));
        QMetaObject::invokeMethod(dialog, "open");
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(240, 320)); // on the card
        QCOMPARE(scene.under->property("presses").toInt(), 0);
        QVERIFY(dialog->isVisible());
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(rejected.size(), 1);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(scene.under->property("presses").toInt(), 1);
    }

    // A busy text button shows a running spinner in its glyph's place, as large as the glyph,
    // and drops it (the glyph back) once it is no longer busy.
    void busyTextButtonShowsItsSpinner()
    {
        QQuickWindow window;
        window.resize(320, 120);
        auto scene = pickerScene(window, "TextButton { objectName: 'button'; glyph: '\\ue161'; text: 'Αποθήκευση' }");
        QVERIFY(scene.root);
        auto *button = scene.root->findChild<QQuickItem *>(QStringLiteral("button"));
        const auto spinners = [button] {
            QList<QQuickItem *> found;
            QList<QQuickItem *> pending{button};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeFirst();
                pending.append(item->childItems());
                if (item->inherits("QQuickBusyIndicator"))
                    found << item;
            }
            return found;
        };
        const auto glyph = [button]() -> QQuickItem * {
            QList<QQuickItem *> pending{button};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeFirst();
                pending.append(item->childItems());
                if (item->property("text").toString() == u"\ue161")
                    return item;
            }
            return nullptr;
        };
        QVERIFY(spinners().isEmpty());
        QVERIFY(glyph() && glyph()->isVisible());
        const QSizeF lead = glyph()->parentItem()->size();
        QVERIFY(!lead.isEmpty());

        button->setProperty("busy", true);
        QTRY_COMPARE(spinners().size(), 1);
        QQuickItem *spinner = spinners().first();
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->property("running").toBool());
        QCOMPARE(spinner->size(), lead);
        QVERIFY(!glyph()->isVisible());

        button->setProperty("busy", false);
        QTRY_VERIFY(spinners().isEmpty());
        QVERIFY(glyph()->isVisible());
    }

    // A held press on a tab, a button or a row tints that control only: under the software
    // renderer, which draws the window without a GPU, the style's ripple wave used to spread
    // unclipped over everything around it.
    void pressFeedbackStaysInsideTheControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("tab") << QStringLiteral("TabBar { width: 420; TabButton { text: \"A\" } TabButton { text: \"B\" } }");
        QTest::newRow("button") << QStringLiteral("Button { text: \"A\"; flat: true }");
        QTest::newRow("text button") << QStringLiteral("TextButton { text: \"A\" }");
        QTest::newRow("filled button") << QStringLiteral("TextButton { text: \"A\"; variant: \"filled\" }");
        QTest::newRow("icon button") << QStringLiteral("IconButton { glyph: \"\\ue5d5\" }");
        QTest::newRow("row") << QStringLiteral("ItemDelegate { width: 200; text: \"A\" }");
        QTest::newRow("check") << QStringLiteral("CheckBox { text: \"A\" }");
        QTest::newRow("switch") << QStringLiteral("Switch { text: \"A\" }");
    }
    void pressFeedbackStaysInsideTheControl()
    {
        QFETCH(QString, control);
        // A white ground is the light theme's: the state layers are drawn for it (other cases of
        // this program leave the settings as they please).
        AppSettings::instance()->update({.palette = AppPalette::ocean, .light = true, .lang = AppLang::el});
        QQuickView view;
        WidgetsSetup::prepareEngine(view.engine());
        view.setColor(Qt::white);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 300);
        view.setSource(QUrl());
        QQmlComponent component(view.engine());
        component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Brontavela.Widgets\n"
                                         "Rectangle { color: \"white\"; Item { objectName: \"holder\"; x: 0; y: 120; width: 420; height: 60; %1 } }")
                              .arg(control).toUtf8(), QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        item->setParentItem(view.contentItem());
        item->setSize(QSizeF(420, 300));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        auto *pressed = item->findChild<QQuickItem *>(QStringLiteral("holder"))->childItems().first();
        const QPoint at = pressed->mapToScene(QPointF(10, 10)).toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, at);
        QTest::qWait(600);
        const QImage held = view.grabWindow();
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
        const QRect inside = pressed->mapRectToScene(pressed->boundingRect()).toAlignedRect();
        // The ripple shows inside the control while the press is held...
        QVERIFY(held.pixelColor(at + QPoint(2, 2)).rgb() != QColor(Qt::white).rgb());
        // ...and nothing above or below it is tinted.
        for (int y : {inside.top() - 20, inside.top() - 60, inside.bottom() + 20, inside.bottom() + 60})
            for (int x = 0; x < held.width(); x += 7)
                QCOMPARE(held.pixelColor(x, y).rgb(), QColor(Qt::white).rgb());
    }

    // The shared buttons whose colours the theme picks itself (the tonal ground, the icon glyph)
    // read on the ground they are really drawn on, in every palette and mode: the colours come
    // from the theme, not from a style that picks its own. The others write in the palettes' own
    // accents, or on them and on the screens' red, as given.
    void buttonLabelsReadAsDrawn_data()
    {
        QTest::addColumn<AppPalette>("palette");
        QTest::addColumn<bool>("light");
        for (AppPalette palette : AppPalettes::all())
            for (bool light : {false, true})
                QTest::addRow("%s-%s", qPrintable(AppPalettes::name(palette)), light ? "light" : "dark") << palette << light;
    }
    void buttonLabelsReadAsDrawn()
    {
        QFETCH(AppPalette, palette);
        QFETCH(bool, light);
        AppSettings::instance()->update({.palette = palette, .light = light, .lang = AppLang::el});
        QQuickView view;
        WidgetsSetup::prepareEngine(view.engine());
        view.setSource(QUrl::fromLocalFile(QStringLiteral(BUTTON_SCENE)));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.grabWindow();
        QStringList failures;
        int checked = 0;
        QList<QQuickItem *> pending{view.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *button = pending.takeFirst();
            pending.append(button->childItems());
            if (!button->objectName().endsWith(u":tonal") && !button->objectName().endsWith(u":icon"))
                continue;
            ++checked;
            // The ground at the middle of the left edge is clear of the rounded corners and the label.
            const QRect area = button->mapRectToScene(button->boundingRect()).toAlignedRect();
            const double best = Contrast::bestInside(image, area);
            if (best < 4.5)
                failures << QStringLiteral("%1: %2:1").arg(button->objectName(), QString::number(best, 'f', 2));
        }
        if (!m_output.isEmpty())
            QVERIFY(image.save(m_output + QStringLiteral("/widgets-buttons-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))));
        QCOMPARE(checked, 4);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // A field over a column with a size limit stops at it and shows the count; text typed in the
    // middle of a full area does not push its end out. Choices from data are drawn as typed.
    // A TextEdit's text keeps the line height it is given, through a change of its text too.
    void textEditLineHeight()
    {
        QQmlComponent component(m_view.engine());
        component.setData("import QtQuick\nimport Brontavela.Widgets\n"
                          "TextEdit { id: edit; width: 300; wrapMode: TextEdit.Wrap; text: 'ένα\\nδύο'\n"
                          "  LineHeight { objectName: 'spacing'; target: edit; factor: 1.4 } }\n",
                          QUrl());
        std::unique_ptr<QObject> edit(component.create());
        QVERIFY2(edit, qPrintable(component.errorString()));
        QObject *spacing = edit->findChild<QObject *>(QStringLiteral("spacing"));
        QVERIFY(spacing);
        const auto applied = [spacing] {
            double percent = 0;
            QMetaObject::invokeMethod(spacing, "appliedPercent", Q_RETURN_ARG(double, percent));
            return percent;
        };
        QCOMPARE(applied(), 140.0);
        const qreal twoLines = edit->property("contentHeight").toReal();
        edit->setProperty("text", QStringLiteral("τρία\nτέσσερα"));
        QCOMPARE(applied(), 140.0);
        spacing->setProperty("factor", 1.0);
        QCOMPARE(applied(), 100.0);
        QVERIFY(edit->property("contentHeight").toReal() < twoLines);
    }

    void limitedFieldsAndPlainChoices()
    {
        QQmlComponent component(m_view.engine());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Brontavela.Widgets\n"
                          "Column { width: 400; spacing: 8\n"
                          "  TextArea { id: area; objectName: 'area'; width: 400; height: 80 }\n"
                          "  TextLimit { objectName: 'areaCount'; width: 400; field: area; maximum: 20 }\n"
                          "  TextField { id: line; objectName: 'line'; width: 400 }\n"
                          "  TextLimit { objectName: 'lineCount'; width: 400; field: line; maximum: 10 }\n"
                          "  PlainComboBox { objectName: 'choices'; width: 400; textRole: 'name';"
                          "    model: [{ name: '<b>Νέα</b> &lt;' }, { name: 'Δεύτερη' }] }\n"
                          "}\n",
                          QUrl());
        QQuickWindow window;
        window.resize(420, 400);
        auto *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto item = [root](const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); };
        const auto type = [&window](const QString &text) {
            for (const QChar c : text) {
                QTest::sendKeyEvent(QTest::Press, &window, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, &window, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        };
        const auto press = [&window](QQuickItem *target) {
            QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(QPointF(30, target->height() / 2)).toPoint());
        };

        press(item("area"));
        type(QStringLiteral("αβγδεζηθικλμνξοπρστυφχψω"));
        QCOMPARE(prop(item("area"), "text").toString(), QStringLiteral("αβγδεζηθικλμνξοπρστυ"));
        QCOMPARE(prop(item("areaCount"), "text").toString(), QStringLiteral("20 / 20"));
        QVERIFY(prop(item("areaCount"), "visible").toBool());
        // A screen reader hears the count too, not only the field.
        QAccessibleInterface *count = QAccessible::queryAccessibleInterface(item("areaCount"));
        QVERIFY(count);
        QCOMPARE(count->text(QAccessible::Name), I18n::trf(QStringLiteral("{0} από {1} χαρακτήρες"), {QStringLiteral("20"), QStringLiteral("20")}));
        item("area")->setProperty("cursorPosition", 3);
        type(QStringLiteral("XYZ"));
        QCOMPARE(prop(item("area"), "text").toString(), QStringLiteral("αβγδεζηθικλμνξοπρστυ"));

        press(item("line"));
        QVERIFY(!prop(item("lineCount"), "visible").toBool());
        type(QStringLiteral("0123456789abc"));
        QCOMPARE(prop(item("line"), "text").toString(), QStringLiteral("0123456789"));
        QCOMPARE(prop(item("lineCount"), "text").toString(), QStringLiteral("10 / 10"));

        QQuickItem *choices = item("choices");
        press(choices);
        QTRY_VERIFY(prop(choices, "popup").value<QObject *>()->property("opened").toBool());
        QList<QQuickItem *> pending{window.contentItem()};
        QStringList plain, rich;
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            pending.append(next->childItems());
            if (next->inherits("QQuickText") && next->property("text").toString().contains(QStringLiteral("<b>")))
                (next->property("textFormat").toInt() == int(Qt::PlainText) ? plain : rich) << next->property("text").toString();
        }
        QVERIFY2(rich.isEmpty(), qPrintable(rich.join(u'|')));
        QVERIFY(!plain.isEmpty());
        QTest::keyClick(&window, Qt::Key_Escape);
        // The window goes with this scope: its popup must have finished closing first, or the end of
        // the exit transition later reaches a window that is gone.
        QTRY_VERIFY(!prop(choices, "popup").value<QObject *>()->property("visible").toBool());
    }

    // A blurred shadow fades over several pixels in many steps; stacked rings stop after a few.
    void shadowsFadeOutSmoothly_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("reach"); // how far below the edge the shadow still shows
        QTest::addColumn<int>("levels"); // distinct shades it passes through on the way
        QTest::newRow("badge") << QStringLiteral("badge") << 4 << 5;
        QTest::newRow("card") << QStringLiteral("card") << 18 << 12;
    }
    void shadowsFadeOutSmoothly()
    {
        QFETCH(QString, item);
        QFETCH(int, reach);
        QFETCH(int, levels);
        for (bool light : {false, true}) {
            AppSettings::instance()->update({.palette = AppPalette::ocean, .light = light, .lang = AppLang::el});
            QQuickView view;
            WidgetsSetup::prepareEngine(view.engine());
            view.setSource(QUrl::fromLocalFile(QStringLiteral(SHADOW_SCENE)));
            QCOMPARE(view.status(), QQuickView::Ready);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            auto *shape = view.rootObject()->findChild<QQuickItem *>(item);
            QVERIFY(shape);
            const QImage image = view.grabWindow();
            if (!m_output.isEmpty())
                image.save(m_output + QStringLiteral("/widgets-shadow-%1.png").arg(light ? u"light" : u"dark"));
            const qreal dpr = image.devicePixelRatio();
            const QPointF bottom = shape->mapToScene(QPointF(shape->width() / 2, shape->height()));
            // The darkening below the shape, one value per pixel outwards from its edge.
            QList<int> depth;
            for (int d = 1; d <= 40; ++d) {
                const QColor c = image.pixelColor(QPoint(int(bottom.x() * dpr), int((bottom.y() + d) * dpr)));
                depth << 255 - qGray(c.rgb());
            }
            for (int d = 1; d < depth.size(); ++d)
                QVERIFY2(depth[d] <= depth[d - 1], qPrintable(QStringLiteral("darker again at %1 px").arg(d + 1)));
            QVERIFY2(depth[reach - 1] > 0, qPrintable(QStringLiteral("no shadow left %1 px out").arg(reach)));
            QCOMPARE(depth.last(), 0);
            QVERIFY2(int(QSet<int>(depth.cbegin(), depth.cend()).size()) >= levels,
                     qPrintable(QStringLiteral("only %1 shades").arg(QSet<int>(depth.cbegin(), depth.cend()).size())));
        }
        AppSettings::instance()->update({.palette = AppPalette::ocean, .light = false, .lang = AppLang::el});
    }

    // A shadow is drawn from the pieces of a small blur; put together they must be the full blur,
    // pixel for pixel, or a card shows seams, a stretched corner or a band in its shadow.
    void shadowPiecesMakeTheFullBlur_data()
    {
        QTest::addColumn<QSize>("shape");
        QTest::addColumn<double>("corner");
        QTest::addColumn<double>("blur"); // the design's blur radius
        QTest::addColumn<int>("pieces"); // columns × rows
        QTest::newRow("login card") << QSize(400, 538) << 20.0 << 12.0 << 9;
        QTest::newRow("badge") << QSize(40, 22) << 11.0 << 4.0 << 1;
        QTest::newRow("wide bar, no corners") << QSize(900, 40) << 0.0 << 12.0 << 3;
        QTest::newRow("tall, no blur") << QSize(20, 300) << 8.0 << 0.0 << 3;
        QTest::newRow("pill, corner over half the height") << QSize(300, 50) << 40.0 << 12.0 << 3;
        QTest::newRow("just longer than the pieces") << QSize(60, 60) << 10.0 << 3.0 << 9;
        QTest::newRow("high density") << QSize(800, 600) << 40.0 << 24.0 << 9;
    }
    void shadowPiecesMakeTheFullBlur()
    {
        QFETCH(QSize, shape);
        QFETCH(double, corner);
        QFETCH(double, blur);
        QFETCH(int, pieces);
        const double sigma = blurSigma(blur);
        const int margin = int(std::ceil(3 * sigma)) + 1;
        const QImage full = blurredRoundedRect(shape, corner, sigma, margin);
        const ShadowPatches patches = blurredRoundedRectPatches(shape, corner, sigma, margin);
        QCOMPARE(int(patches.columns.size() * patches.rows.size()), pieces);
        // Where each full pixel comes from along one axis; every pixel covered once, in order.
        const auto sources = [](const std::vector<ShadowSpan> &spans, int length, int small) {
            QList<int> from;
            for (const ShadowSpan &span : spans) {
                if (span.at != from.size() || span.from < 0 || span.from + span.reach > small)
                    return QList<int>();
                for (int i = 0; i < span.length; ++i)
                    from << span.from + (span.reach == span.length ? i : i * span.reach / span.length);
            }
            return from.size() == length ? from : QList<int>();
        };
        const QList<int> xs = sources(patches.columns, full.width(), patches.image.width());
        const QList<int> ys = sources(patches.rows, full.height(), patches.image.height());
        QVERIFY(!xs.isEmpty() && !ys.isEmpty());
        QVERIFY(patches.image.width() <= full.width() && patches.image.height() <= full.height());
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const int got = patches.image.constScanLine(ys[y])[xs[x]];
                const int want = full.constScanLine(y)[x];
                if (got != want)
                    QFAIL(qPrintable(QStringLiteral("%1 instead of %2 at %3,%4").arg(got).arg(want).arg(x).arg(y)));
            }
        }
    }

    void qmlCanChangeSettings()
    {
        QQmlComponent component(m_view.engine());
        component.setData("import QtQuick\nimport Brontavela.Widgets\n"
                          "QtObject { Component.onCompleted: AppSettings.updateFrom({palette: 'sunset', light: true, lang: 'en'}) }",
                          QUrl());
        const int revision = AppSettings::instance()->revision();
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(AppSettings::instance()->palette(), AppPalette::sunset);
        QVERIFY(AppSettings::instance()->light());
        QCOMPARE(I18n::lang(), AppLang::en);
        QCOMPARE(AppSettings::instance()->revision(), revision + 1);
        QCOMPARE(m_store->values.value(QStringLiteral("palette")).toString(), QStringLiteral("sunset"));
    }

    // The style's controls with a ripple are copied once, kept for later starts, and made anew
    // only when the copy kept differs from what it should be.
    void styleCopiesAreKeptForLaterStarts_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<bool>("copied");
        QTest::newRow("ripple") << QByteArray("import QtQuick\nimport QtQuick.Controls.Material.impl\n"
                                              "Item {\n    Ripple { anchor: parent }\n}\n")
                                << true;
        QTest::newRow("no ripple") << QByteArray("import QtQuick\nItem {\n    Rectangle {}\n}\n") << false;
    }
    void styleCopiesAreKeptForLaterStarts()
    {
        QFETCH(QByteArray, original);
        QFETCH(bool, copied);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString originalPath = scratch.filePath(QStringLiteral("Button.qml"));
        QFile file(originalPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
        file.close();
        const QUrl originalUrl = QUrl::fromLocalFile(originalPath);
        const QString base = scratch.filePath(QStringLiteral("cache"));

        const QUrl first = WidgetsSetup::clippedRippleCopy(originalUrl, base);
        if (!copied) {
            QCOMPARE(first, originalUrl);
            QVERIFY(!QFileInfo::exists(base));
            return;
        }
        QVERIFY(first.isLocalFile() && first.toLocalFile().startsWith(base + u'/'));
        QCOMPARE(first.fileName(), QStringLiteral("Button.qml"));
        QFile copy(first.toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray text = copy.readAll();
        copy.close();
        QCOMPARE(text, QByteArray("import QtQuick\nimport QtQuick.Controls.Material.impl\n"
                                  "import Brontavela.Widgets as BrontavelaWidgets\n"
                                  "Item {\n    BrontavelaWidgets.ClippedRipple { anchor: parent }\n}\n"));

        // A later start takes the copy as it is: same place, not written again.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
        QVERIFY(copy.open(QIODevice::ReadWrite));
        QVERIFY(copy.setFileTime(old, QFileDevice::FileModificationTime));
        copy.close();
        QCOMPARE(WidgetsSetup::clippedRippleCopy(originalUrl, base), first);
        QCOMPARE(QFileInfo(first.toLocalFile()).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        QCOMPARE(QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

        // A copy that differs is made again.
        QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate) && copy.write("Item {}\n") > 0);
        copy.close();
        QCOMPARE(WidgetsSetup::clippedRippleCopy(originalUrl, base), first);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), text);
        copy.close();

        // Where nothing can be written there is no copy.
        const QString blocked = scratch.filePath(QStringLiteral("blocked"));
        QFile plain(blocked);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QCOMPARE(WidgetsSetup::clippedRippleCopy(originalUrl, blocked), QUrl());
    }

private:
    struct PickerScene
    {
        std::unique_ptr<QQuickItem> root;
        QQuickItem *under = nullptr;
    };
    // The component over a page that counts the presses reaching it.
    PickerScene pickerScene(QQuickWindow &window, const char *component)
    {
        QQmlComponent qml(m_view.engine());
        qml.setData(QByteArray("import QtQuick\nimport QtQuick.Controls\nimport Brontavela.Widgets\n"
                               "Item { anchors.fill: parent\n"
                               "  MouseArea { objectName: 'under'; anchors.fill: parent; property int presses: 0; onPressed: presses++ }\n")
                        + component + "\n}\n",
                    QUrl());
        PickerScene scene;
        scene.root.reset(qobject_cast<QQuickItem *>(qml.create()));
        if (!scene.root) {
            qWarning() << qml.errorString();
            return scene;
        }
        scene.root->setParentItem(window.contentItem());
        scene.under = scene.root->findChild<QQuickItem *>(QStringLiteral("under"));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            scene.root.reset();
        return scene;
    }

    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::unique_ptr<ScopedPreferenceStore> m_scope;
    QQuickView m_view;
    QString m_output;
};

int main(int argc, char **argv)
{
    // The renderer the program draws with on machines without a GPU, where the faults showed.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestWidgetsView test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_widgets_view.moc"
