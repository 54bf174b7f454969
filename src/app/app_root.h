#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

class AppEnvironment;
class FrameRoot;
class QQuickItem;
class QQuickView;

/** Starts the application in the host's window and keeps what the application needs alive. */
class AppRoot : public QObject
{
    Q_OBJECT
public:
    explicit AppRoot(QQuickView *view);
    ~AppRoot() override;

    /**
     * Loads the root scene into the window and starts the application; exit code 1 if the scene
     * fails. The scene compiles on the engine's loader thread: settled() tells when it is in the
     * window or has failed.
     */
    QCoro::Task<> start();
    /** Whether the root scene is in the window or has failed. */
    [[nodiscard]] bool isSettled() const { return m_settled; }
    /** Whether starting failed; known once settled. */
    [[nodiscard]] bool failed() const { return m_failed; }

signals:
    void settled();

private:
    /** What the process keeps beside the scene: the update state and dictation's recogniser. */
    void installServices();
    void whenAppReady();
    void settle();

    QPointer<QQuickView> m_view;
    QPointer<QQuickItem> m_scene;
    std::unique_ptr<AppEnvironment> m_environment;
    FrameRoot *m_frame = nullptr;
    /** The root view that whenAppReady() has set up. */
    QPointer<QObject> m_appReady;
    bool m_settled = false;
    bool m_failed = false;
};
