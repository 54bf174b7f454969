// The shared chip, chip group and toggle, driven by real presses and keys offscreen.
#include "app_settings.h"
#include "memory_preference_store.h"
#include "theme.h"
#include "quick_find.h"
#include "widget_scene.h"
#include "widgets_setup.h"

#include <QFont>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

class TestChipsView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_store = std::make_shared<MemoryPreferenceStore>();
        m_scope = std::make_unique<ScopedPreferenceStore>(m_store);
        const QString failed = showWidgetScene(m_view, QStringLiteral(CHIP_SCENE));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase() { m_scope.reset(); }

    // The clear mark sits inside the chip: pressing it clears and must not also run the chip's action.
    void clearTakesItsOwnPress()
    {
        QQuickItem *chip = find(QStringLiteral("clearable"));
        QQuickItem *clear = findItem(chip, QStringLiteral("chipClear"));
        QVERIFY(clear && clear->isVisible());
        click(clear);
        QCOMPARE(chip->property("clears").toInt(), 1);
        QCOMPARE(chip->property("clicks").toInt(), 0);
        click(findItem(chip, QStringLiteral("chipLabel")));
        QCOMPARE(chip->property("clicks").toInt(), 1);
        QCOMPARE(chip->property("clears").toInt(), 1);
        // From the keyboard: space runs the chip, Delete clears it.
        chip->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&m_view, Qt::Key_Space);
        QTest::keyClick(&m_view, Qt::Key_Delete);
        QCOMPARE(chip->property("clicks").toInt(), 2);
        QCOMPARE(chip->property("clears").toInt(), 2);
        // Over the map the clear mark is small and muted, the active chip's label strong.
        auto *mark = clear->property("contentItem").value<QQuickItem *>();
        QVERIFY(mark);
        QCOMPARE(mark->property("font").value<QFont>().pixelSize(), 15);
        QCOMPARE(mark->property("color").value<QColor>(), AppColors::textMuted());
    }

    // The status dots: 9 px on the chips over the map, 12 px on the others.
    void dotSizes_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("size");
        QTest::newRow("over the map") << "glassDot" << 9;
        QTest::newRow("on a page") << "plainDot" << 12;
    }
    void dotSizes()
    {
        QFETCH(QString, chip);
        QFETCH(int, size);
        QQuickItem *dot = findItem(find(chip), QStringLiteral("chipDot"));
        QVERIFY(dot && dot->isVisible());
        QCOMPARE(qRound(dot->width()), size);
        QCOMPARE(qRound(dot->height()), size);
    }

    // An exclusive group always keeps one choice; a pick of the chosen chip again keeps it.
    void exclusiveGroupKeepsOneChoice()
    {
        QQuickItem *group = find(QStringLiteral("single"));
        QVERIFY(find(QStringLiteral("single:b"))->property("checked").toBool());
        click(find(QStringLiteral("single:b")));
        QCOMPARE(group->property("picks").toStringList(), QStringList{QStringLiteral("b=true")});
        QVERIFY(find(QStringLiteral("single:b"))->property("checked").toBool());
        click(find(QStringLiteral("single:c")));
        QCOMPARE(group->property("picks").toStringList(), (QStringList{QStringLiteral("b=true"), QStringLiteral("c=true")}));
        QVERIFY(find(QStringLiteral("single:c"))->property("checked").toBool());
        QVERIFY(!find(QStringLiteral("single:b"))->property("checked").toBool());
        QCOMPARE(find(QStringLiteral("single:c"))->property("text").toString(), QStringLiteral("C"));
    }

    // The owner's choices decide what a chip shows: a pick it does not take leaves the chip as it was.
    void groupShowsTheOwnersChoices()
    {
        QQuickItem *group = find(QStringLiteral("several"));
        click(find(QStringLiteral("several:x")));
        click(find(QStringLiteral("several:y")));
        QCOMPARE(group->property("picks").toStringList(), (QStringList{QStringLiteral("x=false"), QStringLiteral("y=true")}));
        QVERIFY(find(QStringLiteral("several:x"))->property("checked").toBool());
        QVERIFY(!find(QStringLiteral("several:y"))->property("checked").toBool());
        // Without a label the name is shown.
        QCOMPARE(find(QStringLiteral("several:y"))->property("text").toString(), QStringLiteral("y"));
    }

    // A status chip only shows: a press on it reaches the row it lies on.
    void statusChipLetsPressesThrough()
    {
        click(find(QStringLiteral("status")));
        QCOMPARE(find(QStringLiteral("row"))->property("presses").toInt(), 1);
    }

    // A switch takes the room of its track, so a row's end or a neighbour never covers it.
    void toggleHoldsItsTrack()
    {
        for (const QString &name : {QStringLiteral("bare"), QStringLiteral("labelled")}) {
            QQuickItem *toggle = find(name);
            auto *track = toggle->property("indicator").value<QQuickItem *>();
            QVERIFY(track);
            QVERIFY2(track->x() + track->width() <= toggle->width() - toggle->property("rightPadding").toReal() + 0.5,
                     qPrintable(name));
        }
        QQuickItem *labelled = find(QStringLiteral("labelled"));
        auto *track = labelled->property("indicator").value<QQuickItem *>();
        auto *label = labelled->property("contentItem").value<QQuickItem *>();
        QVERIFY(label->x() + label->property("leftPadding").toReal() >= track->x() + track->width());
        // The neighbour starts after the bare switch's track.
        QQuickItem *bare = find(QStringLiteral("bare"));
        QVERIFY(labelled->x() >= bare->property("indicator").value<QQuickItem *>()->x()
                                     + bare->property("indicator").value<QQuickItem *>()->width());
        click(bare);
        QVERIFY(bare->property("checked").toBool());
    }

private:
    QQuickItem *find(const QString &name) { return findItem(m_view.rootObject(), name); }
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, at);
    }

    std::shared_ptr<MemoryPreferenceStore> m_store;
    std::unique_ptr<ScopedPreferenceStore> m_scope;
    QQuickView m_view;
};

QTEST_MAIN(TestChipsView)
#include "tst_chips_view.moc"
