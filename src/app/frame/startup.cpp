#include "startup.h"

#include "auth_services.h"
#include "server_url.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStartup, "brontavela.startup")

StartupSequence::StartupSequence(StartupEnvironment &environment, MessageFor messageFor, QObject *parent)
    : QObject(parent)
    , m_environment(environment)
    , m_messageFor(std::move(messageFor))
{
}

QCoro::Task<> StartupSequence::run()
{
    QPointer<StartupSequence> self(this);
    // The settings and cache loads finish at once; only the assistant's settings wait (for the
    // secure store), so the three still overlap as far as they can.
    m_environment.loadSettings();
    m_environment.initCache();
    co_await m_environment.loadAiConfig();
    if (!self)
        co_return;

    const ServerUrl::Choice choice =
        ServerUrl::choose(m_environment.serverPreference(), m_environment.defaultBackendUrl());
    if (!choice.refusal.isEmpty()) {
        qCWarning(lcStartup).noquote() << choice.refusal + QStringLiteral("; the built-in backend is used");
        ServerNotice::set(choice.notice, choice.noticeArgs);
    }
    ServerUrl::setServerUrl(choice.override);

    if (!m_environment.configComplete()) {
        setState(State::MissingConfig);
        co_return;
    }
    m_start = {choice.baseUrl, ServerUrl::originOf(choice.baseUrl), m_environment.anonKey()};
    co_await startBackend();
}

void StartupSequence::retry()
{
    if (m_state != State::Failed)
        return;
    setState(State::Starting);
    startBackend();
}

QCoro::Task<> StartupSequence::startBackend()
{
    if (m_backendRunning)
        co_return;
    m_backendRunning = true;
    QPointer<StartupSequence> self(this);
    std::exception_ptr failure;
    try {
        co_await m_environment.startBackend(m_start);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_backendRunning = false;
    if (failure) {
        qCWarning(lcStartup) << "the backend client could not start";
        setState(State::Failed, m_messageFor ? m_messageFor(failure) : QString());
        co_return;
    }
    setState(State::App);
}

void StartupSequence::setState(State state, const QString &message)
{
    m_state = state;
    m_failureMessage = message;
    emit stateChanged();
}
