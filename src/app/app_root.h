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

    /** Loads the root scene into the window and starts the application; exit code 1 if the scene fails. */
    QCoro::Task<> start();
    /** Whether starting failed; known at once when the scene loaded synchronously. */
    [[nodiscard]] bool failed() const { return m_failed; }

private:
    void whenAppReady();

    QPointer<QQuickView> m_view;
    QPointer<QQuickItem> m_scene;
    std::unique_ptr<AppEnvironment> m_environment;
    FrameRoot *m_frame = nullptr;
    bool m_failed = false;
};
