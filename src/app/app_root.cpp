#include "app_root.h"

#include "app_environment.h"
#include "app_settings.h"
#include "app_updates.h"
#include "clock.h"
#include "connection.h"
#include "embedded_speech.h"
#include "frame_root.h"
#include "sherpa_library.h"
#include "update_dialog.h"
#include "widgets_setup.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QCoroSignal>

namespace {
QUrl rootScene() { return QUrl(QStringLiteral("qrc:/Brontavela/App/Main.qml")); }
}

AppRoot::AppRoot(QQuickView *view)
    : QObject(view)
    , m_view(view)
    , m_environment(std::make_unique<AppEnvironment>())
{
    m_frame = new FrameRoot(
        *m_environment, [](std::exception_ptr error) { return connectionMessage(error); }, Scheduler::instance(),
        this);
    connect(m_frame, &FrameRoot::appChanged, this, &AppRoot::whenAppReady);
    // The one update state of the process, over the channel built into this build.
    auto *updates = new AppUpdates(std::make_unique<UpdateService>(UpdateChannel::builtIn()),
                                   InstallerLauncher::system(), InstalledVersion::builtIn(), this);
    AppUpdates::setInstance(updates);
    // Dictation records on this computer only when the recogniser beside the program loads;
    // without it the dictation sheet offers typing. Nothing of it is loaded before the first
    // dictation: the start-up only looks whether its files are there.
    EmbeddedSpeech::installOnFirstUse(SherpaLibrary::defaultFolder());
}

AppRoot::~AppRoot() = default;

QCoro::Task<> AppRoot::start()
{
    QQmlEngine *engine = m_view->engine();
    WidgetsSetup::selectStyle();
    WidgetsSetup::prepareEngine(engine);
    auto *component = new QQmlComponent(engine, rootScene(), QQmlComponent::PreferSynchronous, this);
    if (component->isLoading())
        co_await qCoro(component, &QQmlComponent::statusChanged);
    if (!m_view)
        co_return;
    QObject *root = component->isReady()
        ? component->createWithInitialProperties({{QStringLiteral("frame"), QVariant::fromValue(m_frame)}})
        : nullptr;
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
    m_scene = item;
    connect(m_view, &QQuickView::widthChanged, item, [item](int w) { item->setWidth(w); });
    connect(m_view, &QQuickView::heightChanged, item, [item](int h) { item->setHeight(h); });
    co_await m_frame->run();
}

void AppRoot::whenAppReady()
{
    BrontavelaApp *app = m_frame->app();
    if (!app || !m_view)
        return;
    app->followSettings(AppSettings::instance());
    app->setRootNavigator(m_scene);
    AppUpdates *updates = AppUpdates::instance();
    if (!updates)
        return;
    // The offer waits for the routed interface's first frame.
    app->setUpdates(updates, [](QObject *navigator) { return showUpdateDialog(navigator); });
    QPointer<BrontavelaApp> target(app);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_view, &QQuickWindow::frameSwapped, this, [target, connection] {
        disconnect(*connection);
        if (target)
            target->offerUpdate();
    }, Qt::QueuedConnection);
}
