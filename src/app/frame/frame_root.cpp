#include "frame_root.h"

#include "clock.h"

FrameRoot::FrameRoot(StartupEnvironment &environment, StartupSequence::MessageFor messageFor,
                     Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_environment(environment)
    , m_scheduler(scheduler)
    , m_startup(environment, std::move(messageFor))
{
    // Also after a retry from the start-failure view.
    connect(&m_startup, &StartupSequence::stateChanged, this, [this] {
        if (m_startup.state() == StartupSequence::State::App)
            buildApp();
    });
}

QCoro::Task<> FrameRoot::run() { co_await m_startup.run(); }

void FrameRoot::buildApp()
{
    if (m_app)
        return;
    StartupEnvironment *environment = &m_environment;
    auto *router = new AppRouter(
        m_environment.authState(), m_environment.mfaPolicy(),
        [environment](const QString &userId) { return environment->lastViewLocation(userId); }, m_scheduler);
    m_app = new BrontavelaApp(router, this);
    // The session was restored while the client started, so this first redirect already knows the user.
    router->start();
    emit appChanged();
}
