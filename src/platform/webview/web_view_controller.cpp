#include "web_view_controller.h"

#include "backend/async_wait.h"
#include "ordered_json.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QOpenGLContext>
#include <QtGui/private/qopenglcontext_p.h>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <unistd.h>

#include <utility>

namespace {
bool g_prepared = false;

QString jsonText(const QString &text) { return QString::fromUtf8(OrderedJson::string(text)); }
} // namespace

void WebViewRuntime::prepare()
{
    if (g_prepared)
        return;
#if !defined(_WIN32)
    // The engine refuses to start its sandbox as root and would exit; as any other user it keeps it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    // The engine itself is loaded with the first web view. Drawn through OpenGL it needs a context
    // that shares with the window's, and Qt only makes that one when asked before the application
    // object exists; the same holds for the graphics API, which the engine needs to be one it can
    // draw into (OpenGL where nothing else was chosen). The software scene graph needs neither: the
    // engine then composes its pages on the CPU, and no OpenGL driver is loaded at start.
    // (The graphics API answers the OpenGL-family one even when the software scene graph was set.)
    const bool software = QQuickWindow::sceneGraphBackend() == u"software"
                          || qEnvironmentVariable("QT_QUICK_BACKEND") == u"software";
    if (!software) {
        const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
        if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan
            && api != QSGRendererInterface::Metal && api != QSGRendererInterface::Direct3D11)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    g_prepared = true;
}

bool WebViewRuntime::prepared() { return g_prepared; }

void WebViewRuntime::prepareEngineContext()
{
    if (qt_gl_global_share_context())
        return;
    static QOpenGLContext *context = nullptr;
    context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {
        if (qt_gl_global_share_context() == context)
            qt_gl_set_global_share_context(nullptr);
        delete std::exchange(context, nullptr);
    });
}

struct WebViewController::Pending
{
    Latch latch;
    bool ok = false;
    QVariant value;
    QString error;

    void finish(bool success, QVariant result, QString why)
    {
        ok = success;
        value = std::move(result);
        error = std::move(why);
        latch.open();
    }
};

WebViewController::WebViewController(QObject *parent) : QObject(parent) {}

WebViewController::~WebViewController() { release(); }

void WebViewController::setSurface(QQuickItem *surface)
{
    if (m_surface == surface)
        return;
    if (m_surface)
        disconnect(m_surface, nullptr, this, nullptr);
    m_surface = surface;
    m_initialized = false;
    emit surfaceChanged();
}

void WebViewController::setBridgeName(const QString &name)
{
    if (m_bridgeName == name)
        return;
    m_bridgeName = name;
    emit bridgeNameChanged();
}

QString WebViewController::bridgeScript(const QString &name)
{
    // Messages posted before the channel is up wait in a queue, so none is lost at start.
    return QStringLiteral(R"((function () {
  'use strict';
  var target = null;
  var queue = [];
  window[%1] = {
    postMessage: function (text) {
      text = String(text);
      if (target) target.postMessage(text); else queue.push(text);
    }
  };
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') return false;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      target = channel.objects.bridge;
      while (queue.length) target.postMessage(queue.shift());
    });
    return true;
  }
  if (!connect()) document.addEventListener('DOMContentLoaded', connect);
})();)")
        .arg(jsonText(name));
}

QCoro::Task<void> WebViewController::initialize()
{
    if (!WebViewRuntime::prepared())
        throw WebViewError(QStringLiteral("The web engine was not set up."));
    if (!m_surface)
        throw WebViewError(QStringLiteral("The web view has no surface."));
    if (!m_initialized) {
        connect(m_surface, SIGNAL(pageLoaded(bool, QString)), this, SLOT(onPageLoaded(bool, QString)));
        connect(m_surface, SIGNAL(scriptFinished(int, QVariant)), this, SLOT(onScriptFinished(int, QVariant)));
        connect(m_surface, SIGNAL(messagePosted(QString)), this, SLOT(onMessagePosted(QString)));
        connect(m_surface, SIGNAL(permissionAsked(QUrl, int)), this, SLOT(onPermissionAsked(QUrl, int)));
        QMetaObject::invokeMethod(m_surface, "installBridge", Q_ARG(QVariant, bridgeScript(m_bridgeName)));
        m_initialized = true;
    }
    co_return;
}

QCoro::Task<void> WebViewController::loadPage(QString html, QUrl baseUrl)
{
    if (!m_initialized || !m_surface)
        throw WebViewError(QStringLiteral("The web view is not initialised."));
    if (m_load)
        m_load->finish(false, {}, QStringLiteral("Another page was loaded."));
    auto pending = std::make_shared<Pending>();
    m_load = pending;
    QMetaObject::invokeMethod(m_surface, "loadPage", Q_ARG(QVariant, html), Q_ARG(QVariant, baseUrl));
    co_await pending->latch.wait();
    if (!pending->ok)
        throw WebViewError(pending->error);
}

QCoro::Task<QVariant> WebViewController::runScript(QString script)
{
    if (!m_initialized || !m_surface)
        throw WebViewError(QStringLiteral("The web view is not initialised."));
    const int id = ++m_nextScript;
    auto pending = std::make_shared<Pending>();
    m_scripts.emplace(id, pending);
    // Evaluated inside a guard, so a script that throws comes back as an error, not as nothing.
    const QString guarded = QStringLiteral(
        "(function () { try { var v = eval(%1); return {ok: true, value: v === undefined ? null : v}; }"
        " catch (e) { return {ok: false, error: String(e)}; } })()").arg(jsonText(script));
    QMetaObject::invokeMethod(m_surface, "runScript", Q_ARG(QVariant, id), Q_ARG(QVariant, guarded));
    co_await pending->latch.wait();
    if (!pending->ok)
        throw WebViewError(pending->error);
    co_return pending->value;
}

void WebViewController::answerPermission(const QUrl &origin, int feature, bool granted)
{
    if (m_surface)
        QMetaObject::invokeMethod(m_surface, "answerPermission", Q_ARG(QVariant, origin), Q_ARG(QVariant, feature),
                                  Q_ARG(QVariant, granted));
}

void WebViewController::release()
{
    if (m_surface) {
        disconnect(m_surface, nullptr, this, nullptr);
        if (m_initialized)
            QMetaObject::invokeMethod(m_surface, "stop");
    }
    m_initialized = false;
    failAllPending(QStringLiteral("The web view was released."));
}

void WebViewController::failAllPending(const QString &why)
{
    std::vector<std::shared_ptr<Pending>> all;
    if (m_load)
        all.push_back(std::exchange(m_load, nullptr));
    for (auto &[id, p] : m_scripts)
        all.push_back(p);
    m_scripts.clear();
    // Resumed from the event loop: the waiting side may be what is being torn down right now.
    for (const auto &p : all)
        QMetaObject::invokeMethod(&p->latch, [p, why] { p->finish(false, {}, why); }, Qt::QueuedConnection);
}

void WebViewController::onPageLoaded(bool ok, const QString &error)
{
    if (const auto p = std::exchange(m_load, nullptr))
        p->finish(ok, {}, ok ? QString() : QStringLiteral("The page did not load: %1").arg(error));
}

void WebViewController::onScriptFinished(int id, const QVariant &result)
{
    const auto it = m_scripts.find(id);
    if (it == m_scripts.end())
        return;
    const auto p = it->second;
    m_scripts.erase(it);
    const QVariantMap outcome = result.toMap();
    if (outcome.value(QStringLiteral("ok")).toBool())
        p->finish(true, outcome.value(QStringLiteral("value")), {});
    else
        p->finish(false, {}, QStringLiteral("The script failed: %1").arg(outcome.value(QStringLiteral("error")).toString()));
}

void WebViewController::onMessagePosted(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    emit messageReceived(error.error == QJsonParseError::NoError ? doc.toVariant() : QVariant());
}

void WebViewController::onPermissionAsked(const QUrl &origin, int feature)
{
    emit permissionRequested(origin, feature);
}
