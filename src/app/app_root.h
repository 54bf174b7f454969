#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

class QQuickView;

/** Starts the application in the host's window and keeps what the application needs alive. */
class AppRoot : public QObject
{
    Q_OBJECT
public:
    explicit AppRoot(QQuickView *view);

    /** Loads the root scene into the window; fails the process with exit code 1 if it cannot. */
    QCoro::Task<> start();
    /** Whether starting failed; known at once when the scene loaded synchronously. */
    [[nodiscard]] bool failed() const { return m_failed; }

private:
    QPointer<QQuickView> m_view;
    bool m_failed = false;
};
