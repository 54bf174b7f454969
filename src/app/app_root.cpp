#include "app_root.h"

#include "widgets_setup.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QCoroSignal>

namespace {
const QUrl rootScene(QStringLiteral("qrc:/Brontavela/App/Main.qml"));
}

AppRoot::AppRoot(QQuickView *view)
    : QObject(view)
    , m_view(view)
{
}

QCoro::Task<> AppRoot::start()
{
    QQmlEngine *engine = m_view->engine();
    WidgetsSetup::selectStyle();
    WidgetsSetup::prepareEngine(engine);
    auto *component = new QQmlComponent(engine, rootScene, QQmlComponent::PreferSynchronous, this);
    if (component->isLoading())
        co_await qCoro(component, &QQmlComponent::statusChanged);
    if (!m_view)
        co_return;
    QObject *root = component->isReady() ? component->create() : nullptr;
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item) {
        qCritical().noquote() << "brontavela: the root scene cannot be created:" << component->errorString();
        delete root;
        m_failed = true;
        // Queued, so that it also ends a loop that starts after this failure.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        co_return;
    }
    item->setParentItem(m_view->contentItem());
    item->setParent(m_view);
    item->setSize(m_view->size());
    connect(m_view, &QQuickView::widthChanged, item, [item](int w) { item->setWidth(w); });
    connect(m_view, &QQuickView::heightChanged, item, [item](int h) { item->setHeight(h); });
}
