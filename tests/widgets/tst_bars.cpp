#include "app_settings.h"
#include "memory_preference_store.h"
#include "quick_find.h"
#include "widget_scene.h"
#include "quick_grab.h"
#include "snack_queue.h"
#include "theme.h"
#include "widgets_setup.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QVariant prop(QObject *object, const char *name) { return object->property(name); }

} // namespace

class TestBars : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_store = std::make_shared<MemoryPreferenceStore>();
        m_scope = std::make_unique<ScopedPreferenceStore>(m_store);
        const QString failed = showWidgetScene(m_view, QStringLiteral(BARS_SCENE));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        AppSettings::instance()->update({.palette = AppPalette::ocean, .light = false, .lang = AppLang::el});
        m_scope.reset();
    }

    // ---- the queue on its own ----

    void queueShowsMessagesInTurn()
    {
        SnackQueue queue;
        queue.setTimeout(5000);
        queue.setShortest(60);
        QSignalSpy texts(&queue, &SnackQueue::textChanged);
        queue.show(QStringLiteral("first"));
        QVERIFY(queue.showing());
        QCOMPARE(queue.text(), QStringLiteral("first"));

        // A second message waits: the first is not replaced unread...
        queue.show(QStringLiteral("second"));
        QCOMPARE(queue.text(), QStringLiteral("first"));
        QCOMPARE(queue.waiting(), 1);
        // ...but gives way after the shortest reading time, not after its whole time-out.
        QTRY_COMPARE_WITH_TIMEOUT(queue.text(), QStringLiteral("second"), 2000);
        QCOMPARE(queue.waiting(), 0);
        // The last one keeps its whole time-out.
        QTest::qWait(300);
        QVERIFY(queue.showing());
        QCOMPARE(queue.text(), QStringLiteral("second"));
        QCOMPARE(texts.count(), 2);
    }

    void queueEndsAfterTimeouts_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("least");
        QTest::newRow("the queue's time-out") << 0 << 150;
        QTest::newRow("the message's own") << 400 << 350;
    }
    void queueEndsAfterTimeouts()
    {
        QFETCH(int, own);
        QFETCH(int, least);
        SnackQueue queue;
        queue.setTimeout(200);
        QElapsedTimer clock;
        clock.start();
        queue.show(QStringLiteral("saved"), own);
        QVERIFY(queue.showing());
        QTRY_VERIFY_WITH_TIMEOUT(!queue.showing(), 3000);
        QVERIFY2(clock.elapsed() >= least, qPrintable(QString::number(clock.elapsed())));
        // The text stays while the bar closes.
        QCOMPARE(queue.text(), QStringLiteral("saved"));
    }

    void queueTakesARepeatOnce()
    {
        SnackQueue queue;
        queue.setTimeout(5000);
        queue.show(QString());
        QVERIFY(!queue.showing());

        // The message on screen, given again, is not queued behind itself.
        queue.show(QStringLiteral("saved"));
        queue.show(QStringLiteral("saved"));
        QCOMPARE(queue.waiting(), 0);
        // Nor twice in a row in the line.
        queue.show(QStringLiteral("failed"));
        queue.show(QStringLiteral("failed"));
        QCOMPARE(queue.waiting(), 1);
        // After something else it is news again.
        queue.show(QStringLiteral("saved"));
        QCOMPARE(queue.waiting(), 2);

        queue.dismiss();
        QCOMPARE(queue.text(), QStringLiteral("failed"));
        QCOMPARE(queue.waiting(), 1);
        queue.clear();
        QVERIFY(!queue.showing());
        QCOMPARE(queue.waiting(), 0);
        queue.dismiss();
        QVERIFY(!queue.showing());
    }

    // ---- the components on a page ----

    void snackBarOpensAndCloses()
    {
        QQuickItem *root = m_view.rootObject();
        QObject *snack = root->findChild<QObject *>(QStringLiteral("snack"));
        QVERIFY(snack);
        QMetaObject::invokeMethod(snack, "show", Q_ARG(QVariant, QStringLiteral("Αποθηκεύτηκε")), Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(prop(snack, "opened").toBool());
        QQuickItem *text = findItem(m_view.contentItem(), QStringLiteral("snackText"));
        QVERIFY(text);
        QCOMPARE(prop(text, "text").toString(), QStringLiteral("Αποθηκεύτηκε"));
        QCOMPARE(prop(text, "color").value<QColor>(), QColor(Qt::white));
        QQuickItem *ground = findItem(m_view.contentItem(), QStringLiteral("snackGround"));
        QVERIFY(ground);
        QCOMPARE(prop(ground, "color").value<QColor>(), AppColors::light() ? QColor::fromRgba(0xFF1F2937) : AppColors::surfaceHigh());
        // A long message wraps inside the page instead of running past its edges.
        const QString longText = QStringLiteral("Η αποθήκευση απέτυχε. Έλεγξε αν άλλαξαν τα ραντεβού και δοκίμασε ξανά.");
        QMetaObject::invokeMethod(snack, "show", Q_ARG(QVariant, longText), Q_ARG(QVariant, QVariant()));
        QTRY_COMPARE_WITH_TIMEOUT(prop(text, "text").toString(), longText, 5000);
        QVERIFY(prop(snack, "width").toReal() <= m_view.width() - 2 * 16);
        QVERIFY(prop(text, "lineCount").toInt() > 1);
        grabToOutput(m_view, QStringLiteral("bars-snack"));
        QTRY_VERIFY_WITH_TIMEOUT(!prop(snack, "visible").toBool(), 5000);
    }

    void backButtonByMouseAndKey()
    {
        QQuickItem *root = m_view.rootObject();
        QQuickItem *back = findItem(root, QStringLiteral("backButton"));
        QVERIFY(back);
        // Only the bar that shows one names a back button.
        QCOMPARE(findItem(root->findChild<QQuickItem *>(QStringLiteral("topBar")), QStringLiteral("backButton")), nullptr);
        const int before = prop(root, "backs").toInt();
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, back->mapToScene(back->boundingRect().center()).toPoint());
        QTRY_COMPARE(prop(root, "backs").toInt(), before + 1);
        back->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&m_view, Qt::Key_Space);
        QTRY_COMPARE(prop(root, "backs").toInt(), before + 2);
    }

    void followsThemeAndLanguage_data()
    {
        QTest::addColumn<bool>("light");
        QTest::addColumn<AppLang>("lang");
        QTest::newRow("dark-el") << false << AppLang::el;
        QTest::newRow("light-en") << true << AppLang::en;
    }
    void followsThemeAndLanguage()
    {
        QFETCH(bool, light);
        QFETCH(AppLang, lang);
        AppSettings::instance()->update({.palette = AppPalette::ocean, .light = light, .lang = lang});
        QQuickItem *root = m_view.rootObject();
        auto *bar = root->findChild<QQuickItem *>(QStringLiteral("bar"));
        QCOMPARE(prop(bar, "color").value<QColor>(), AppColors::background());
        QQuickItem *title = findItem(bar, QStringLiteral("pageTitle"));
        QCOMPARE(prop(title, "text").toString(), lang == AppLang::en ? QStringLiteral("Settings") : QStringLiteral("Ρυθμίσεις"));
        QCOMPARE(prop(title, "color").value<QColor>(), AppColors::text());
        // The action sits at the right end of the bar, inside it.
        QQuickItem *action = findItem(bar, QStringLiteral("barAction"));
        const QRectF actionRect = action->mapRectToItem(bar, action->boundingRect());
        QVERIFY(actionRect.right() <= bar->width() && actionRect.left() > bar->width() / 2);
        QVERIFY(bar->height() >= 56);

        // Each level of the scale is smaller than the one above it.
        qreal size = 1000;
        for (const char *name : {"heading1", "heading2", "heading3", "heading4"}) {
            auto *heading = root->findChild<QQuickItem *>(QLatin1String(name));
            const qreal next = prop(heading, "font").value<QFont>().pixelSize();
            QVERIFY2(next < size, name);
            size = next;
        }
        // A hidden card takes no room; a titled one shows its title above its content.
        QCOMPARE(root->findChild<QQuickItem *>(QStringLiteral("emptyCard"))->implicitHeight(), 0.0);
        auto *card = root->findChild<QQuickItem *>(QStringLiteral("titledCard"));
        QVERIFY(card->height() > root->findChild<QQuickItem *>(QStringLiteral("heading3"))->height() * 2);
        grabToOutput(m_view, QStringLiteral("bars-") + QString::fromLatin1(QTest::currentDataTag()));
    }

private:
    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::unique_ptr<ScopedPreferenceStore> m_scope;
    QQuickView m_view;
};

QTEST_MAIN(TestBars)
#include "tst_bars.moc"
