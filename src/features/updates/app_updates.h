#pragma once

#include <QCoroTask>
#include <QObject>

/**
 * The self-update state as the root view sees it: a check that never fails, whether a newer
 * verified release is held, and whether the root view has already offered it in this run.
 */
class AppUpdates : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasRelease READ hasRelease NOTIFY changed)
    Q_PROPERTY(bool promptedOnce READ promptedOnce NOTIFY changed)
public:
    using QObject::QObject;

    /** Compares the installed version with the newest release; completes normally in every case. */
    virtual QCoro::Task<> check() = 0;
    [[nodiscard]] virtual bool hasRelease() const = 0;

    [[nodiscard]] bool promptedOnce() const { return m_promptedOnce; }
    void setPromptedOnce(bool prompted);

    /** The process's update state; none while no update channel is built in. */
    [[nodiscard]] static AppUpdates *instance();
    /** Installs the process's update state (not owned). */
    static void setInstance(AppUpdates *updates);

signals:
    void changed();

private:
    bool m_promptedOnce = false;
};
