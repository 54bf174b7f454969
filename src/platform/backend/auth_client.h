#pragma once

#include "auth_types.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include "http/query_encoding.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class HttpClient;
class Latch;
class PkceStorage;
class Scheduler;
class SessionStorage;

/**
 * Client of the authentication server: sign-up and sign-in, e-mail codes, password change,
 * sign-out, TOTP factors, PKCE sign-in through the browser, and the session's life: it is kept in
 * the session storage, refreshed before it expires (one refresh at a time, whoever asks), kept
 * through network failures and server errors, and ended when the server refuses the refresh.
 */
class AuthClient : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QUrl baseUrl;          ///< the project's base; requests go to <base>/auth/v1/…
        QString anonKey;
        SessionStorage *sessionStorage = nullptr; ///< not owned; none keeps the session in memory
        PkceStorage *pkceStorage = nullptr;       ///< not owned; none keeps the verifier in memory
        Clock *clock = nullptr;                   ///< none: the process-wide clock
        Scheduler *scheduler = nullptr;           ///< none: the process-wide scheduler
        bool autoRefresh = true;
        std::chrono::milliseconds timeout{30000};
    };

    /** Ticks of the refresh check, the margin before expiry, and the retry window of a refresh. */
    static constexpr std::chrono::milliseconds refreshTick{30000};
    static constexpr std::chrono::milliseconds expiryMargin{90000};
    static constexpr std::chrono::milliseconds retryWindow{30000};
    static constexpr std::chrono::milliseconds failureCooldown{60000};

    AuthClient(Config config, HttpClient &http, QObject *parent = nullptr);
    ~AuthClient() override;

    /**
     * Prepares the storage, restores a stored session (refreshing it first when it is about to
     * expire), announces InitialSession and starts the automatic refresh. Storage failures throw.
     */
    QCoro::Task<void> initialize();

    [[nodiscard]] const std::optional<AuthSession> &currentSession() const { return m_session; }
    [[nodiscard]] std::optional<AuthUser> currentUser() const;
    /** The latest event, if any was announced yet. */
    [[nodiscard]] const std::optional<AuthState> &latestState() const { return m_latest; }

    /**
     * Calls listener with every auth-state event, starting at once with the latest one. The
     * listener stays connected until context is destroyed or the connection is broken.
     */
    QMetaObject::Connection listen(QObject *context, std::function<void(const AuthState &)> listener);

    QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data = {},
                                     QString redirectTo = {});
    QCoro::Task<AuthSession> signInWithPassword(QString email, QString password);
    /** Sends the sign-up (or e-mail change) code again. */
    QCoro::Task<void> resend(OtpType type, QString email, QString redirectTo = {});
    /** Mails a one-time code; with createUser false an unknown address fails. */
    QCoro::Task<void> signInWithOtp(QString email, bool createUser = true, QJsonObject data = {},
                                    QString redirectTo = {});
    QCoro::Task<AuthResponse> verifyOtp(QString email, QString token, OtpType type);
    /** Changes the signed-in user (password, e-mail, data); the stored session gets the new user. */
    QCoro::Task<AuthUser> updateUser(QJsonObject attributes);
    QCoro::Task<AuthUser> updatePassword(QString password);
    /** Reads the user from the server and keeps it in the session. */
    QCoro::Task<AuthUser> fetchUser();
    QCoro::Task<void> signOut(SignOutScope scope = SignOutScope::Local);
    /**
     * Ends the session on this device without a request (the signed-out event follows), for when
     * the server can no longer be told but the session must not outlive what was done.
     */
    QCoro::Task<void> forgetSession();

    /** All factors of the user, read fresh from the server. */
    QCoro::Task<QList<AuthFactor>> listFactors();
    QCoro::Task<TotpEnrollment> enrollTotp(QString issuer, QString friendlyName);
    QCoro::Task<MfaChallenge> challengeFactor(QString factorId);
    QCoro::Task<AuthSession> verifyFactor(QString factorId, QString challengeId, QString code);
    QCoro::Task<AuthSession> challengeAndVerify(QString factorId, QString code);
    /** Read from the session alone, no request. */
    [[nodiscard]] AuthAssuranceLevels assuranceLevels() const;

    /**
     * The browser address of an OAuth sign-in with PKCE. The verifier goes to the PKCE storage;
     * extra query items reach the provider.
     */
    QCoro::Task<QUrl> oauthSignInUrl(QString provider, QString redirectTo, QString scopes = {},
                                     QueryItems extra = {});
    /** Exchanges the code of the sign-in callback; the verifier is used once and then deleted. */
    QCoro::Task<AuthSession> exchangeCodeForSession(QString authCode);

    /** Refreshes now; concurrent callers share one request. A refused refresh ends the session. */
    QCoro::Task<AuthSession> refreshSession();
    /**
     * The bearer for a backend request: the session's access token, refreshed first when it is
     * about to expire, or the anonymous key without a session.
     */
    QCoro::Task<QString> accessTokenForRequest();

    /** The key under which the verifier is handed to the PKCE storage. */
    [[nodiscard]] QString pkceStorageKey() const;
    [[nodiscard]] const QString &anonKey() const { return m_config.anonKey; }

signals:
    void authStateChanged(const AuthState &state);

private:
    struct RefreshFlight;

    QCoro::Task<QJsonValue> request(QByteArray method, QString path, QueryItems query,
                                    std::optional<QJsonObject> body, QString bearer = {});
    QCoro::Task<QJsonValue> userRequest(QByteArray method, QString path,
                                        std::optional<QJsonObject> body, QueryItems query = {});
    QCoro::Task<void> saveSession(AuthSession session, std::optional<AuthChangeEvent> event);
    QCoro::Task<void> removeSession();
    QCoro::Task<AuthSession> sessionFromAnswer(QJsonValue answer, AuthChangeEvent event);
    QCoro::Task<QJsonObject> pkceChallenge();
    QCoro::Task<AuthSession> refreshWithRetries(QString refreshToken);
    void runFlight(std::shared_ptr<RefreshFlight> flight, QString refreshToken);
    /** A refresh started by a timer or a request: skipped during a failure's cooldown. */
    QCoro::Task<void> automaticRefresh();
    void tick();
    void announce(AuthChangeEvent event);
    [[nodiscard]] qint64 nowMs() const;
    [[nodiscard]] bool expiresSoon(const AuthSession &session) const;
    [[nodiscard]] QString requireAccessToken() const;
    [[nodiscard]] QUrl endpoint(const QString &path, const QueryItems &query = {}) const;

    Config m_config;
    HttpClient &m_http;
    Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<SessionStorage> m_ownSessionStorage;
    std::unique_ptr<PkceStorage> m_ownPkceStorage;
    SessionStorage *m_sessionStorage;
    PkceStorage *m_pkceStorage;
    std::optional<AuthSession> m_session;
    std::optional<AuthState> m_latest;
    std::shared_ptr<RefreshFlight> m_flight;
    struct FailedRefresh
    {
        QString refreshToken;
        qint64 atMs = 0;
        std::exception_ptr error;
    };
    std::optional<FailedRefresh> m_failedRefresh;
    quint64 m_tickTimer = 0;
    bool m_ticking = false;
};
