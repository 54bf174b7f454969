#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>

#include <map>
#include <memory>
#include <stdexcept>

class Latch;

/** The web view failed: not set up, the page did not load, a script threw, or the view was released. */
class WebViewError : public std::runtime_error
{
public:
    explicit WebViewError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace WebViewRuntime {
/**
 * Sets the web engine up; call once before the application object exists and after the scene
 * graph was chosen, if it was chosen then. Run as root, the engine's sandbox cannot start, so it
 * is switched off for that case only.
 */
void prepare();
/** Whether prepare() was called in this process. */
[[nodiscard]] bool prepared();
/**
 * Makes the OpenGL context the engine shares its pictures through, unless there is one; call on
 * the GUI thread before the engine is first loaded. The engine reads that context even when the
 * software scene graph draws the window (and fails without it), so it is made with the first web
 * view there instead of at start. A context that cannot be created still counts: the engine then
 * draws without OpenGL.
 */
void prepareEngineContext();
} // namespace WebViewRuntime

/** What a WebViewSurface asks of the runtime before it loads the engine. */
class WebViewEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE void prepareContext() { WebViewRuntime::prepareEngineContext(); }
};

/**
 * Drives one WebViewSurface (QML): loads a text as the page, runs scripts and awaits their end,
 * hands on the page's JSON messages and its permission requests, and releases the page. The page
 * posts messages through window[bridgeName].postMessage(text).
 */
class WebViewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *surface READ surface WRITE setSurface NOTIFY surfaceChanged)
    Q_PROPERTY(QString bridgeName READ bridgeName WRITE setBridgeName NOTIFY bridgeNameChanged)

public:
    explicit WebViewController(QObject *parent = nullptr);
    ~WebViewController() override;

    [[nodiscard]] QQuickItem *surface() const { return m_surface; }
    void setSurface(QQuickItem *surface);
    [[nodiscard]] QString bridgeName() const { return m_bridgeName; }
    void setBridgeName(const QString &name);

    /** Attaches to the surface and installs the message bridge; throws WebViewError without a surface. */
    [[nodiscard]] QCoro::Task<void> initialize();
    /** Loads the text as the page and waits until it has loaded; throws WebViewError when it fails. */
    [[nodiscard]] QCoro::Task<void> loadPage(QString html, QUrl baseUrl);
    /** Runs the script in the page and answers its value; a script that throws raises WebViewError. */
    [[nodiscard]] QCoro::Task<QVariant> runScript(QString script);
    /** Answers a permission request of the page. */
    void answerPermission(const QUrl &origin, int feature, bool granted);
    /** Stops the page and detaches; awaited loads and scripts end with WebViewError. */
    void release();
    [[nodiscard]] bool isInitialized() const { return m_initialized; }

    /** The script that gives the page window[name].postMessage over the web channel. */
    [[nodiscard]] static QString bridgeScript(const QString &name);

signals:
    void surfaceChanged();
    void bridgeNameChanged();
    /** A message of the page, decoded from JSON (an invalid variant when it was not JSON). */
    void messageReceived(const QVariant &message);
    void permissionRequested(const QUrl &origin, int feature);

private slots:
    void onPageLoaded(bool ok, const QString &error);
    void onScriptFinished(int id, const QVariant &result);
    void onMessagePosted(const QString &text);
    void onPermissionAsked(const QUrl &origin, int feature);

private:
    struct Pending;
    void failAllPending(const QString &why);

    QPointer<QQuickItem> m_surface;
    QString m_bridgeName = QStringLiteral("HostBridge");
    bool m_initialized = false;
    int m_nextScript = 0;
    std::shared_ptr<Pending> m_load;
    std::map<int, std::shared_ptr<Pending>> m_scripts;
};
