#include "app_root.h"

#include "app_environment.h"
#include "app_settings.h"
#include "app_updates.h"
#include "clock.h"
#include "connection.h"
#include "embedded_speech.h"
#include "font_warm_up.h"
#include "frame_root.h"
#include "sherpa_library.h"
#include "update_dialog.h"
#include "widgets_setup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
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
}

void AppRoot::installServices()
{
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
    // The start-up's first steps wait for the secure store on the session bus; they run while the
    // root scene compiles (on the engine's loader thread, the event loop going on), not after it.
    // The scene takes whatever state the start-up has reached when it is made.
    QCoro::Task<> running = m_frame->run();
    QQmlEngine *engine = m_view->engine();
    WidgetsSetup::selectStyle();
    // The bundled fonts go into the font database, which reads the system's configuration first.
    FontWarmUp::finish();
    {
        // Each font added tells every window that the font database changed, and a window then
        // lays out all its texts again before its next frame. This window holds no text yet: it
        // would lay out the whole first page twice.
        const QSignalBlocker quiet(QGuiApplication::instance());
        WidgetsSetup::installFonts();
    }
    // Not the shared tooltip yet: that compiles on the spot and waits for the controls to load,
    // which the root scene's compilation does in the background.
    WidgetsSetup::prepareImports(engine);
    auto *component = new QQmlComponent(engine, rootScene(), QQmlComponent::Asynchronous, this);
    // The scene needs neither the update state nor dictation; the loader thread is the longer way.
    installServices();
    // While the scene compiles, after the start-up's first requests are on their way.
    QTimer::singleShot(0, this, [] { FontWarmUp::openFaces(); });
    if (component->isLoading())
        co_await qCoro(component, &QQmlComponent::statusChanged);
    if (!m_view) {
        settle();
        co_return;
    }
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
        settle();
        co_return;
    }
    item->setParentItem(m_view->contentItem());
    item->setParent(m_view);
    item->setSize(m_view->size());
    m_scene = item;
    // No tooltip can show before the window has been drawn once (one shows over a hovered item),
    // so the shared tooltip is made once the first frame is on screen and the events that frame
    // queued have been handled: not in the first frame's way.
    auto tooltipFix = std::make_shared<QMetaObject::Connection>();
    *tooltipFix = connect(m_view, &QQuickWindow::frameSwapped, this, [this, tooltipFix] {
        disconnect(*tooltipFix);
        QTimer::singleShot(0, this, [this] {
            if (m_view)
                WidgetsSetup::plainSharedToolTip(m_view->engine());
        });
    }, Qt::QueuedConnection);
    connect(m_view, &QQuickView::widthChanged, item, [item](int w) { item->setWidth(w); });
    connect(m_view, &QQuickView::heightChanged, item, [item](int h) { item->setHeight(h); });
    // The root view may have come before the scene.
    whenAppReady();
    settle();
    co_await std::move(running);
}

void AppRoot::settle()
{
    m_settled = true;
    emit settled();
}

void AppRoot::whenAppReady()
{
    BrontavelaApp *app = m_frame->app();
    if (!app || !m_view || !m_scene || m_appReady == app)
        return;
    m_appReady = app;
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
