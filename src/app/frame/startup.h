#pragma once

#include "auth_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

/** What the backend client is started with. */
struct BackendStart
{
    /** The base URL, exactly as chosen. */
    QString baseUrl;
    /** Its origin; the session and PKCE stores key their entries by it. */
    QString origin;
    QString anonKey;
};

/** The services start-up drives, behind one interface so the sequence can be checked with fakes. */
class StartupEnvironment
{
public:
    virtual ~StartupEnvironment() = default;
    /** The device settings; never fails. */
    virtual void loadSettings() = 0;
    /** The preference cache; never fails. */
    virtual void initCache() = 0;
    /** The assistant settings; never fails. */
    virtual QCoro::Task<> loadAiConfig() = 0;
    /** The "server" preference. */
    [[nodiscard]] virtual std::optional<QString> serverPreference() = 0;
    /** Whether the build-time backend values are usable. */
    [[nodiscard]] virtual bool configComplete() = 0;
    [[nodiscard]] virtual QString defaultBackendUrl() = 0;
    [[nodiscard]] virtual QString anonKey() = 0;
    /**
     * Prepares the secure session and PKCE stores and starts the backend client with a restored
     * session; throws when any of it fails.
     */
    virtual QCoro::Task<> startBackend(const BackendStart &start) = 0;
    /** The started client's sign-in state and its "mfa_policy" call; valid after startBackend. */
    [[nodiscard]] virtual AuthStateSource *authState() = 0;
    [[nodiscard]] virtual MfaPolicySource *mfaPolicy() = 0;
    /** The last map view's location text of a user, or none. */
    [[nodiscard]] virtual std::optional<QString> lastViewLocation(const QString &userId) = 0;
};

/**
 * The start of the process: the three loads, the backend base, the configuration check, the backend
 * client. Ends in the application, the missing-configuration view, or a start-failure view that
 * can try the backend step again.
 */
class StartupSequence : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by start-up")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
public:
    enum class State { Starting, App, MissingConfig, Failed };
    Q_ENUM(State)
    using MessageFor = std::function<QString(std::exception_ptr)>;

    StartupSequence(StartupEnvironment &environment, MessageFor messageFor, QObject *parent = nullptr);

    /** Runs the whole start once; completes in any of the end states. */
    QCoro::Task<> run();
    /** After a failure: tries the backend step again. */
    Q_INVOKABLE void retry();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] QString failureMessage() const { return m_failureMessage; }
    [[nodiscard]] const BackendStart &backendStart() const { return m_start; }

signals:
    void stateChanged();

private:
    /** Starts the backend client; the state changes once it and `alsoAwaited` (if any) are done. */
    QCoro::Task<> startBackend(QCoro::Task<> *alsoAwaited = nullptr);
    void setState(State state, const QString &message = {});

    StartupEnvironment &m_environment;
    MessageFor m_messageFor;
    BackendStart m_start;
    State m_state = State::Starting;
    QString m_failureMessage;
    bool m_backendRunning = false;
};
