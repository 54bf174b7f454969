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
    // The settings and cache loads finish at once; the assistant's settings and the stored session
    // both wait for the secure store, so both are asked for before either answer is awaited. The
    // state changes once both are in.
    m_environment.loadSettings();
    m_environment.initCache();
    QCoro::Task<> aiConfig = m_environment.loadAiConfig();

    const ServerUrl::Choice choice =
        ServerUrl::choose(m_environment.serverPreference(), m_environment.defaultBackendUrl());
    if (!choice.refusal.isEmpty()) {
        qCWarning(lcStartup).noquote() << choice.refusal + QStringLiteral("; the built-in backend is used");
        ServerNotice::set(choice.notice, choice.noticeArgs);
    }
    ServerUrl::setServerUrl(choice.override);

    if (!m_environment.configComplete()) {
        co_await std::move(aiConfig);
        if (self)
            setState(State::MissingConfig);
        co_return;
    }
    m_start = {choice.baseUrl, ServerUrl::originOf(choice.baseUrl), m_environment.anonKey()};
    co_await startBackend(&aiConfig);
}

void StartupSequence::retry()
{
    if (m_state != State::Failed)
        return;
    setState(State::Starting);
    startBackend();
}

QCoro::Task<> StartupSequence::startBackend(QCoro::Task<> *alsoAwaited)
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
    if (alsoAwaited)
        co_await std::move(*alsoAwaited);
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
