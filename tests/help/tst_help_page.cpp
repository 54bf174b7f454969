/*
 * Tests the help conversation twice: on the model alone, and through the real popup in a QML scene
 * driven by mouse and keys. The model keeps a list of messages that starts with a greeting, and
 * each accepted question or opened topic adds two more, the user's bubble and the answer. The
 * popup test runs in a wide and a narrow window and in both languages, following one conversation
 * from opening to navigation and then a second opening. Settings live in a memory store that is
 * put in place before the first test and removed after the last.
 */
#include "app_settings.h"
#include "contrast.h"
#include "help_page.h"
#include "memory_preference_store.h"
#include "widgets_setup.h"

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

namespace {

QVariantMap at(const HelpPageModel &model, qsizetype i) { return model.messages().at(i).toMap(); }

// A message without the key gives an empty list, so "no related topics" and "no such key" look the
// same here.
QStringList relatedIds(const QVariantMap &message)
{
    QStringList out;
    for (const QVariant &entry : message.value(QStringLiteral("related")).toList())
        out.append(entry.toMap().value(QStringLiteral("id")).toString());
    return out;
}

/** Items by object name through the visual tree (list delegates have no object parent). */
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    // The walk goes on below a match and gathers all items of that name, because each message in
    // the list can carry its own copy of a button or chip.
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}

// The popup is not itself an item, so the search starts at its contentItem. Visible here means
// shown along with its ancestors, not inside the list's viewport, so an item found may still need
// scrolling before a click. Gives nullptr when no match is shown.
QQuickItem *visibleItem(QObject *popup, const QString &name)
{
    QList<QQuickItem *> found;
    collect(popup->property("contentItem").value<QQuickItem *>(), name, found);
    for (QQuickItem *item : found) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

const QStringList kStarters{QStringLiteral("map"), QStringLiteral("card"), QStringLiteral("callback"),
                            QStringLiteral("today"), QStringLiteral("route")};

} // namespace

class TestHelpPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_store = std::make_shared<MemoryPreferenceStore>();
        // The memory store goes in before load(), so the settings are loaded with it in place, and
        // it stays until cleanupTestCase.
        m_scope = std::make_unique<ScopedPreferenceStore>(m_store);
        AppSettings::instance()->load();
        // Comes before the first view is created, since Qt Quick Controls take their style before
        // any control is loaded.
        WidgetsSetup::selectStyle();
        m_output = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    }

    // The indices follow from the pairs: the greeting is 0, the first question and its answer are
    // 1 and 2, the second 3 and 4, the opened topic 5 and 6, and the long question starts at 7.
    void conversation()
    {
        HelpPageModel model;
        QCOMPARE(model.messages().size(), 1);
        QVERIFY(at(model, 0).value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Γεια σου! Είμαι ο Βοηθός του Brontavela.")));
        QCOMPARE(relatedIds(at(model, 0)), kStarters);

        // A blank question is refused with false and leaves no bubble behind, so the indices below
        // do not shift.
        QVERIFY(!model.ask(QStringLiteral("   ")));
        QCOMPARE(model.messages().size(), 1);

        QVERIFY(model.ask(QStringLiteral("  Πώς βάζω φίλτρα; ")));
        QCOMPARE(model.messages().size(), 3);
        QCOMPARE(at(model, 1).value(QStringLiteral("mine")).toBool(), true);
        // The bubble shows the question trimmed but otherwise as typed, with its accents and
        // capitals; the normal form is for matching only.
        QCOMPARE(at(model, 1).value(QStringLiteral("text")).toString(), QStringLiteral("Πώς βάζω φίλτρα;"));
        const QVariantMap answer = at(model, 2);
        QCOMPARE(answer.value(QStringLiteral("entry")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("filters"));
        QCOMPARE(answer.value(QStringLiteral("entry")).toMap().value(QStringLiteral("route")).toString(), QStringLiteral("/"));

        QVERIFY(model.ask(QStringLiteral("ξψζ")));
        const QVariantMap none = at(model, 4);
        QVERIFY(!none.value(QStringLiteral("hasEntry")).toBool());
        QVERIFY(none.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Δεν βρήκα έτοιμη απάντηση")));
        QVERIFY(none.value(QStringLiteral("text")).toString().endsWith(u'.'));
        QCOMPARE(relatedIds(none), kStarters);

        // A chip shows its entry at once: the user's bubble repeats the title, no related topics.
        model.open(QStringLiteral("today"));
        QCOMPARE(at(model, 5).value(QStringLiteral("text")).toString(), QStringLiteral("Σήμερα"));
        QCOMPARE(at(model, 6).value(QStringLiteral("entry")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("today"));
        QVERIFY(relatedIds(at(model, 6)).isEmpty());

        // Questions are cut to the page's limit.
        QVERIFY(model.ask(QString(400, u'x')));
        QCOMPARE(at(model, 7).value(QStringLiteral("text")).toString().size(), HelpPageModel::maxQuestionLength());
    }

    void englishTexts()
    {
        HelpPageModel model;
        model.setEnglish(true);
        QCOMPARE(model.title(), QStringLiteral("Assistant"));
        // The greeting was already in the list when the language changed, so switching has to
        // renew that message as well as the later ones.
        QVERIFY(at(model, 0).value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Hi! I am the Brontavela Assistant.")));
        QVERIFY(model.ask(QStringLiteral("qqqq")));
        QVERIFY(at(model, 2).value(QStringLiteral("text")).toString().contains(QStringLiteral("+")));
        // Opening a topic adds its pair after the greeting and the unanswered question, hence
        // index 3 for the user's bubble.
        model.open(QStringLiteral("map"));
        QCOMPARE(at(model, 3).value(QStringLiteral("text")).toString(), QStringLiteral("The map"));
    }

    void popup_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("english");
        // One width on each side of the 700 limit that the test below uses to tell the two layouts
        // apart.
        QTest::newRow("wide-el") << 1000 << false;
        QTest::newRow("wide-en") << 1000 << true;
        QTest::newRow("narrow-el") << 500 << false;
        QTest::newRow("narrow-en") << 500 << true;
    }
    void popup()
    {
        QFETCH(int, width);
        QFETCH(bool, english);
        // The language is set before the scene loads, and the model inside the popup has to pick
        // it up from the settings; its english() is checked further down.
        AppSettings::instance()->update({.lang = english ? AppLang::en : AppLang::el});
        QQuickView view;
        WidgetsSetup::prepareEngine(view.engine());
        view.setSource(QUrl::fromLocalFile(QStringLiteral(HELP_SCENE)));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.resize(width, 640);
        view.show();
        // Grabbing the picture, keyboard focus and mouse clicks all need a window that is really
        // on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();
        QMetaObject::invokeMethod(root, "showHelp");
        QObject *popup = root->findChild<QObject *>(QStringLiteral("help"));
        QTRY_VERIFY(popup->property("opened").toBool());
        const bool wide = width >= 700;
        // The dialog is 520 wide where there is room and otherwise takes the whole 500 of the
        // window.
        QCOMPARE(popup->property("width").toReal(), wide ? 520.0 : 500.0);
        // The close button's glyph stands out from the header (it used to be drawn dark on dark).
        auto *close = popup->findChild<QQuickItem *>(QStringLiteral("helpClose"));
        // Waits for the fade-in to finish: in a half-transparent popup the glyph's colours would
        // be mixed with what lies behind, and the measured contrast would be wrong.
        QTRY_COMPARE(popup->property("opacity").toReal(), 1.0);
        QVERIFY(Contrast::bestInside(view.grabWindow(), close->mapRectToScene(close->boundingRect()).toAlignedRect()) >= 3.0);

        auto *input = popup->findChild<QQuickItem *>(QStringLiteral("helpInput"));
        auto *send = popup->findChild<QQuickItem *>(QStringLiteral("helpSend"));
        auto *model = popup->findChild<HelpPageModel *>(QStringLiteral("helpModel"));
        QVERIFY(input && send && model);
        QCOMPARE(model->english(), english);
        // The field takes the focus on opening only in the wide layout.
        QCOMPARE(input->hasActiveFocus(), wide);

        // A blank question does nothing and the field keeps what was typed.
        click(input);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&view, Qt::Key_Space);
        click(send);
        QCOMPARE(model->messages().size(), 1);
        QCOMPARE(input->property("text").toString(), QStringLiteral("   "));

        // This question is sent with the button and the next with Return, so both ways of sending
        // are covered. The field must be empty after a successful send, unlike after the blank one
        // above.
        input->setProperty("text", english ? QStringLiteral("how do I set filters") : QStringLiteral("Πώς βάζω φίλτρα;"));
        click(send);
        QCOMPARE(model->messages().size(), 3);
        QCOMPARE(input->property("text").toString(), QString());

        input->setProperty("text", english ? QStringLiteral("how do I change my password") : QStringLiteral("πώς αλλάζω κωδικό"));
        click(input);
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(model->messages().size(), 5);
        QCOMPARE(at(*model, 4).value(QStringLiteral("entry")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("login"));
        QTest::qWait(300); // the list eases to its end
        grab(view, QStringLiteral("help-%1-%2.png").arg(wide ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                                       english ? QStringLiteral("en") : QStringLiteral("el")));

        // The filters answer offers its route; pressing it closes the help, then navigates.
        // Only the filters answer has a route with a label: the password answer has none.
        QQuickItem *routeButton = visibleItem(popup, QStringLiteral("helpRouteButton"));
        QVERIFY(routeButton);
        QCOMPARE(routeButton->property("text").toString(), QStringLiteral("Άνοιγμα χάρτη"));
        // The button belongs to the first answer, and the list has since moved on to the second,
        // so it may lie above the visible part where a click would miss it.
        scrollIntoView(popup, routeButton);
        click(routeButton);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QTRY_COMPARE(root->property("navigated").toString(), QStringLiteral("/"));
        // The count, not just the last route, shows that one press navigates once.
        QCOMPARE(root->property("navigations").toInt(), 1);

        // Each opening starts again with the greeting; a starter chip opens its entry.
        QMetaObject::invokeMethod(root, "showHelp");
        QTRY_VERIFY(popup->property("opened").toBool());
        // Looked up afresh instead of reusing the pointer from before the close. A count of one
        // proves that the five messages of the first conversation are gone.
        model = popup->findChild<HelpPageModel *>(QStringLiteral("helpModel"));
        QCOMPARE(model->messages().size(), 1);
        QQuickItem *chip = visibleItem(popup, QStringLiteral("helpChip:callback"));
        QVERIFY(chip);
        click(chip);
        QCOMPARE(model->messages().size(), 3);
        QCOMPARE(at(*model, 2).value(QStringLiteral("entry")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("callback"));

        if (wide) {
            // A press outside the dialog closes it and navigates nowhere.
            QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 300));
            QTRY_VERIFY(!popup->property("visible").toBool());
        } else {
            // The narrow dialog fills the window's width and leaves no free space beside it to
            // press, so it is closed with its button.
            click(popup->findChild<QQuickItem *>(QStringLiteral("helpClose")));
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
        QCOMPARE(root->property("navigations").toInt(), 1);
    }

    void cleanupTestCase()
    {
        // Puts the language back while the memory store is still in place; after the reset the
        // change would go to another store.
        AppSettings::instance()->update({.lang = AppLang::el});
        m_scope.reset();
    }

private:
    static void click(QQuickItem *item)
    {
        QVERIFY(item && item->isVisible());
        // mouseClick takes window coordinates, so the item's centre is mapped to the scene first.
        // A failed check above leaves only this helper, and the calling test runs on.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
    }
    static void scrollIntoView(QObject *popup, QQuickItem *item)
    {
        auto *list = popup->findChild<QQuickItem *>(QStringLiteral("helpMessages"));
        const QPointF inList = item->mapToItem(list, QPointF(0, 0));
        if (inList.y() < 0 || inList.y() + item->height() > list->height()) {
            // Moves the item's top to 20 below the top of the list. With contentY at 400 and the
            // item at -120, the new contentY is 400 - 120 - 20 = 260, and the item lands at 400 -
            // 120 - 260 = 20.
            list->setProperty("contentY", list->property("contentY").toReal() + inList.y() - 20);
            // Lets the list settle, since the click that follows maps the item's position at that
            // moment.
            QTest::qWait(50);
        }
    }
    // Pictures are written only when the output folder is named in the environment; without it the
    // test checks just the same and saves nothing.
    void grab(QQuickView &view, const QString &name)
    {
        if (m_output.isEmpty())
            return;
        QVERIFY(view.grabWindow().save(m_output + u'/' + name));
    }

    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::unique_ptr<ScopedPreferenceStore> m_scope;
    QString m_output;
};

// The views need a full GUI application, unlike the engine's own tests.
QTEST_MAIN(TestHelpPage)
#include "tst_help_page.moc"
