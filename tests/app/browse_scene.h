#pragma once

#include "browse_controller.h"
#include "browse_page_model.h"
#include "business_card_model.h"
#include "app_cache.h"
#include "frame_scene.h"
#include "test_backend.h"

#include <QFile>
#include <QNetworkProxy>
#include <QTest>

#include <memory>

/**
 * What every map page test starts with: no proxy, the app's settings and cache, and a backend
 * holding `fixturePath`. Empty when all is in place, else what failed.
 */
inline QString startMapPageBackend(TestBackend &backend, std::unique_ptr<FrameTestSettings> &settings,
                                   const QString &fixturePath)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    settings = std::make_unique<FrameTestSettings>();
    AppCache::init();
    QFile fixture(fixturePath);
    if (!fixture.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + fixturePath;
    return backend.start(QString::fromUtf8(fixture.readAll())) ? QString() : backend.errorString();
}

/** A signed-in shell on the map page, whose controller is a real one. */
struct BrowseScene : FrameScene
{
    [[nodiscard]] QQuickItem *page() const { return find(QStringLiteral("page:BrowsePage")); }
    [[nodiscard]] BrowseController *controller() const
    {
        QQuickItem *p = page();
        return p ? qobject_cast<BrowseController *>(p->property("controller").value<QObject *>()) : nullptr;
    }
    [[nodiscard]] BrowsePageModel *model() const
    {
        QQuickItem *p = page();
        return p ? p->property("model").value<BrowsePageModel *>() : nullptr;
    }
    /** Loaded, with the map's first answer in. */
    [[nodiscard]] bool settled() const
    {
        BrowseController *c = controller();
        return c && c->loaded() && !c->loading() && !c->mapPins().isEmpty();
    }
    bool openSettled(QSize size)
    {
        if (!openSignedIn(size) || !QTest::qWaitFor([&] { return settled(); }, 15000))
            return false;
        QTest::qWait(100);
        return true;
    }
    /** Opens the card of a business from the list, back on the map. */
    bool openCard(const QString &id)
    {
        if (!click(QStringLiteral("viewList")))
            return false;
        if (!QTest::qWaitFor([&] { return shown(QStringLiteral("row_") + id); }, 10000))
            return false;
        click(QStringLiteral("row_") + id);
        click(QStringLiteral("viewMap"));
        return QTest::qWaitFor([&] { return shown(QStringLiteral("businessCard")) && model()->cardModel()->businessId() == id; },
                               10000);
    }
};
