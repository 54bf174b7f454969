#pragma once

#include "external_link.h"
#include "fake_clock.h"
#include "fake_environment.h"
#include "frame_root.h"
#include "app_settings.h"
#include "memory_preference_store.h"
#include "quick_find.h"
#include "recording_launcher.h"
#include "widgets_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <utility>

/** Device settings over a memory store for a whole test program, with the frame's style. */
struct FrameTestSettings
{
    FrameTestSettings()
    {
        AppSettings::instance()->load();
        WidgetsSetup::selectStyle();
    }
    std::shared_ptr<MemoryPreferenceStore> store = std::make_shared<MemoryPreferenceStore>();
    ScopedPreferenceStore scope{store};
};

/** A window over one FrameRoot and FrameScene.qml, made fresh for each case. */
struct FrameScene
{
    explicit FrameScene(StartupSequence::MessageFor messageFor = [](std::exception_ptr) { return QString(); })
        : root{environment, std::move(messageFor), scheduler}
    {
    }

    FakeEnvironment environment;
    FakeClock clock;
    FakeScheduler scheduler{&clock};
    FrameRoot root;
    QQuickView view;

    bool show(QSize size = {1000, 640})
    {
        WidgetsSetup::prepareEngine(view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("frame"), QVariant::fromValue(&root)}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(FRAME_SCENE)));
        if (view.status() != QQuickView::Ready) {
            for (const auto &error : view.errors())
                qWarning() << error;
            return false;
        }
        view.resize(size);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    void run()
    {
        root.run();
        QCoreApplication::processEvents();
    }
    /** Shown and run with a stored session: true once the shell is up. */
    bool openSignedIn(QSize size)
    {
        environment.storedSession = true;
        if (!show(size))
            return false;
        run();
        return find(QStringLiteral("appShell")) != nullptr;
    }
    [[nodiscard]] AppRouter *router() const { return root.app() ? root.app()->router() : nullptr; }
    /** The item of that name, once pages replaced by the last navigation are really gone. */
    [[nodiscard]] QQuickItem *find(const QString &name) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // From the window's content: popups live in its overlay, beside the scene.
        return findItem(view.contentItem(), name);
    }
    /** Whether an item of that name is on screen (visible up its whole chain). */
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible() && item->width() > 0;
    }
    /**
     * Scrolls the flickable as far as a user could to bring the item to its middle, once it has
     * settled: a position past the ends would bounce back under the next press. The layout may
     * still be growing the content, so it tries again until the item's centre is really in view.
     */
    [[nodiscard]] bool reveal(const QString &flickName, const QString &name)
    {
        return QTest::qWaitFor([&] {
            QQuickItem *flick = find(flickName);
            QQuickItem *item = find(name);
            if (!flick || !item || flick->property("moving").toBool())
                return false;
            const double y = item->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
            const double top = flick->property("originY").toDouble();
            const double bottom = std::max(top, top + flick->property("contentHeight").toDouble() - flick->height());
            flick->setProperty("contentY", std::clamp(y - flick->height() / 2, top, bottom));
            QCoreApplication::processEvents();
            const QPointF centre = item->mapToItem(flick, item->boundingRect().center());
            return QRectF(0, 0, flick->width(), flick->height()).contains(centre);
        }, 5000);
    }
    /** The text of the item of that name, or a marker naming it when it is missing. */
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    /**
     * A real press at the item's centre: whatever covers it gets the click instead. False when the
     * item is missing, hidden or outside the window, where a user could not press it either.
     */
    bool click(const QString &name)
    {
        QQuickItem *item = find(name);
        if (!item || !item->isVisible())
            return false;
        const QPoint centre = item->mapToScene(item->boundingRect().center()).toPoint();
        if (!QRect(QPoint(), view.size()).contains(centre))
            return false;
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre);
        QCoreApplication::processEvents();
        return true;
    }
    void grab(const QString &name)
    {
        const QString dir = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT", QDir::tempPath());
        QVERIFY(view.grabWindow().save(QDir(dir).absoluteFilePath(name + QStringLiteral(".png"))));
    }
};
