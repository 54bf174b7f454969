#pragma once

#include "brontavela_app.h"
#include "startup.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class Scheduler;

/**
 * Puts start-up and the root view together: runs the start, and once the backend client runs,
 * makes the router and the root view and takes the first location.
 */
class FrameRoot : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the entry point")
    Q_PROPERTY(StartupSequence *startup READ startup CONSTANT)
    Q_PROPERTY(BrontavelaApp *app READ app NOTIFY appChanged)
public:
    FrameRoot(StartupEnvironment &environment, StartupSequence::MessageFor messageFor, Scheduler &scheduler,
              QObject *parent = nullptr);

    QCoro::Task<> run();

    [[nodiscard]] StartupSequence *startup() { return &m_startup; }
    [[nodiscard]] BrontavelaApp *app() const { return m_app; }

signals:
    void appChanged();

private:
    void buildApp();

    StartupEnvironment &m_environment;
    Scheduler &m_scheduler;
    StartupSequence m_startup;
    QPointer<BrontavelaApp> m_app;
};
