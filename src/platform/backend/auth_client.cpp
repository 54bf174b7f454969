/*
 * Signs users in against the auth server and keeps the resulting session alive. Server calls go
 * through request(), which adds the headers and turns failures into typed exceptions;
 * userRequest() wraps it with the user's token and one replay. Answers that carry a session end in
 * saveSession(), which updates memory, then storage, then announces the change, while
 * removeSession() is the way out. Refreshes asked for by the timer, a request or a caller meet in
 * refreshSession(), where they share one flight. initialize() is what restores a stored session
 * and starts the timer.
 */
#include "auth_client.h"

#include "async_wait.h"
#include "backend_errors.h"
#include "clock.h"
#include "config.h"
#include "http/http_client.h"
#include "memory_storage.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>

namespace {

constexpr auto apiVersion = "2024-01-01";

// Unpadded URL-safe base64: the 48 random bytes of a verifier become 64 characters, a 32-byte
// SHA-256 hash becomes 43.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString scopeKey(SignOutScope scope)
{
    switch (scope) {
    case SignOutScope::Global: return QStringLiteral("global");
    case SignOutScope::Local: return QStringLiteral("local");
    case SignOutScope::Others: return QStringLiteral("others");
    }
    // Reached only for a value outside the enumerators; it falls back to the narrowest sign-out.
    return QStringLiteral("local");
}

// An empty target gives no query item at all, rather than a redirect_to with an empty value.
QueryItems redirectQuery(const QString &redirectTo)
{
    if (redirectTo.isEmpty())
        return {};
    return {{QStringLiteral("redirect_to"), redirectTo}};
}

QJsonObject captcha()
{
    return {{QStringLiteral("captcha_token"), QJsonValue::Null}};
}

/** Refresh failures worth another try: the server may answer later. */
bool isTransient(const std::exception_ptr &error)
{
    // An exception_ptr can only be inspected by rethrowing it. The pointer must not be null, so
    // callers test for a failure first.
    try {
        std::rethrow_exception(error);
    } catch (const AuthRetryableError &) {
        return true;
    } catch (const AuthError &e) {
        return e.isRetryable();
    } catch (const TimeoutError &) {
        return true;
    } catch (const NetworkError &) {
        return true;
    } catch (...) {
        return false;
    }
}

/** A refusal that must not end the session: too many requests is not a verdict on the token. */
bool isRateLimited(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthError &e) {
        // An error without an HTTP status compares unequal to 429 and so does not count as rate
        // limited.
        return e.status() == 429;
    } catch (...) {
        return false;
    }
}

} // namespace

// The shared state of one running refresh. runFlight() fills either result or error before it
// opens the latch, so a woken waiter finds exactly one of them set. Each waiter holds its own
// shared_ptr, which keeps the flight alive after m_flight is cleared.
struct AuthClient::RefreshFlight
{
    Latch latch;
    std::optional<AuthSession> result;
    std::exception_ptr error;
};

// The clock and scheduler are looked up in m_config, not in the moved-from parameter, which relies
// on m_config being declared before them. What config points to, and http, are not owned and must
// outlive the client.
AuthClient::AuthClient(Config config, HttpClient &http, QObject *parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_http(http),
      m_clock(m_config.clock ? *m_config.clock : Clock::instance()),
      m_scheduler(m_config.scheduler ? *m_config.scheduler : Scheduler::instance())
{
    if (!m_config.sessionStorage)
        m_ownSessionStorage = std::make_unique<MemorySessionStorage>();
    if (!m_config.pkceStorage)
        m_ownPkceStorage = std::make_unique<MemoryPkceStorage>();
    // From here on the raw pointers are used whichever side owns the storage; the m_own… members
    // only keep the in-memory fallbacks alive.
    m_sessionStorage = m_config.sessionStorage ? m_config.sessionStorage : m_ownSessionStorage.get();
    m_pkceStorage = m_config.pkceStorage ? m_config.pkceStorage : m_ownPkceStorage.get();
}

AuthClient::~AuthClient()
{
    // The timer's callback captures this, so it must not outlive the client. An id of 0 means that
    // no timer was started.
    if (m_tickTimer)
        m_scheduler.cancel(m_tickTimer);
}

qint64 AuthClient::nowMs() const
{
    return m_clock.now().toMSecsSinceEpoch();
}

// expiresAt() is in seconds and the clock in milliseconds, hence the factor. With an expiry of
// 1000 s, the answer turns true at 910000 ms, when exactly 90000 ms are left; an expired session
// gives a negative difference and is true as well.
bool AuthClient::expiresSoon(const AuthSession &session) const
{
    return session.expiresAt() * 1000 - nowMs() <= expiryMargin.count();
}

// Only the first label of the host enters the key: abc.example.com gives
// sb-abc-auth-token-code-verifier. Changing the format would orphan a verifier stored for a
// sign-in still under way.
QString AuthClient::pkceStorageKey() const
{
    return QStringLiteral("sb-") + m_config.baseUrl.host().section(u'.', 0, 0) + QStringLiteral("-auth-token-code-verifier");
}

QUrl AuthClient::endpoint(const QString &path, const QueryItems &query) const
{
    QUrl url = m_config.baseUrl;
    QString basePath = url.path();
    // Trailing slashes are dropped so that a base path of /api/ and a path of /token join to
    // /api/auth/v1/token. The path argument has to bring its own leading slash.
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + QStringLiteral("/auth/v1") + path);
    return urlWithQuery(url, query);
}

std::optional<AuthUser> AuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user();
}

// The latest event is replayed synchronously, before the connection is made, so the listener must
// be ready to run inside this call. Before the first announcement there is nothing to replay.
QMetaObject::Connection AuthClient::listen(QObject *context,
                                           std::function<void(const AuthState &)> listener)
{
    if (m_latest)
        listener(*m_latest);
    return connect(this, &AuthClient::authStateChanged, context, std::move(listener));
}

// Takes a snapshot of m_session, so callers change the session first. m_latest is set before the
// signal so that a slot asking for latestState() already sees this event.
void AuthClient::announce(AuthChangeEvent event)
{
    m_latest = AuthState{event, m_session};
    emit authStateChanged(*m_latest);
}

// Sends one request and returns the parsed JSON. An empty bearer means the anonymous key; apikey
// carries the anonymous key in either case.
QCoro::Task<QJsonValue> AuthClient::request(QByteArray method, QString path, QueryItems query,
                                            std::optional<QJsonObject> body, QString bearer)
{
    HttpRequest r;
    r.method = method;
    r.url = endpoint(path, query);
    r.timeout = m_config.timeout;
    // Checked before any credential is put into the request. Being thrown outside the try below,
    // this error reaches the caller as a NetworkError and not as an AuthRetryableError.
    if (!HttpClient::isSafeForSecrets(r.url))
        throw NetworkError(QStringLiteral("Refusing to send credentials over plain http to %1")
                               .arg(r.url.host()));
    r.headers = {
        {"apikey", m_config.anonKey.toUtf8()},
        {"Authorization", "Bearer " + (bearer.isEmpty() ? m_config.anonKey : bearer).toUtf8()},
        {"X-Supabase-Api-Version", apiVersion},
        {"X-Client-Info", "brontavela-qt/" + AppConfig::version().toUtf8()},
    };
    // No body also means no Content-Type, whereas an empty object is still sent, as {}.
    if (body) {
        r.headers.emplaceBack("Content-Type", "application/json;charset=UTF-8");
        r.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }

    HttpResponse response;
    // A network failure becomes a retryable auth error, which lets callers tell it from a refusal
    // by the server; isTransient() and signOut() depend on that.
    try {
        response = co_await m_http.send(std::move(r));
    } catch (const NetworkError &e) {
        throw AuthRetryableError(e.message());
    }
    if (!response.isSuccess())
        throw AuthError::fromResponse(response.status, response.body,
                                      response.header("x-sb-error-code"));
    // A blank success answer, as for calls with nothing to report, becomes a null value. Callers
    // that use toObject() then see an empty object, and those that need a session or an id reject
    // it themselves.
    if (response.body.trimmed().isEmpty())
        co_return QJsonValue();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AuthError(AuthError::Kind::Unknown,
                        QStringLiteral("Unreadable answer from the auth server"), response.status);
    co_return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

QString AuthClient::requireAccessToken() const
{
    if (!m_session)
        throw AuthError(AuthError::Kind::SessionMissing, QStringLiteral("Auth session missing!"));
    return m_session->accessToken();
}

// The session check comes first because accessTokenForRequest() would otherwise hand out the
// anonymous key, and a call meant for a user would go out without one.
QCoro::Task<QJsonValue> AuthClient::userRequest(QByteArray method, QString path,
                                                std::optional<QJsonObject> body, QueryItems query)
{
    (void)requireAccessToken();
    QString token = co_await accessTokenForRequest();
    // co_await is not allowed inside a catch block, so the handler only sets this flag and the
    // refresh happens after it.
    bool replay = false;
    try {
        co_return co_await request(method, path, query, body, token);
    } catch (const AuthError &e) {
        // An access token the server no longer accepts gets one refresh and one more try.
        if (e.status() != 403 || e.code() != u"bad_jwt" || !m_session)
            throw;
        replay = true;
    }
    if (replay) {
        // Calls refreshSession() directly, so the cooldown of automatic refreshes does not apply.
        // If the refresh fails, its error replaces the original 403; if the second request fails,
        // that error goes to the caller and there is no third try.
        const AuthSession fresh = co_await refreshSession();
        token = fresh.accessToken();
    }
    co_return co_await request(method, path, query, body, token);
}

// Memory is updated before the storage is awaited, so requests made meanwhile already use the new
// tokens. The event comes last: if persisting throws, it is not announced. Without an event the
// change is silent.
QCoro::Task<void> AuthClient::saveSession(AuthSession session, std::optional<AuthChangeEvent> event)
{
    m_session = std::move(session);
    co_await m_sessionStorage->persistSession(m_session->toStoredText());
    if (event)
        announce(*event);
}

// The session leaves memory first, so that nothing started during the storage calls can pick up
// its token. Both removals are attempted and SignedOut is announced even if one fails; the first
// failure is rethrown only after that.
QCoro::Task<void> AuthClient::removeSession()
{
    m_session.reset();
    m_failedRefresh.reset();
    std::exception_ptr failure;
    try {
        co_await m_sessionStorage->removePersistedSession();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await m_pkceStorage->removeItem(pkceStorageKey());
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    announce(AuthChangeEvent::SignedOut);
    if (failure)
        std::rethrow_exception(failure);
}

// Listeners are told by saveSession() before the caller receives the session. An answer without a
// session leaves the current one untouched.
QCoro::Task<AuthSession> AuthClient::sessionFromAnswer(QJsonValue answer, AuthChangeEvent event)
{
    std::optional<AuthSession> session =
        AuthSession::fromServer(answer.toObject(), nowMs() / 1000);
    if (!session)
        throw AuthError(AuthError::Kind::Unknown, QStringLiteral("The answer holds no session"));
    co_await saveSession(*session, event);
    co_return *session;
}

// Creates a fresh verifier, stores it for exchangeCodeForSession() and returns only what the
// server may see. Sign-up, one-time codes and OAuth all use the same storage key, so they share
// one slot.
QCoro::Task<QJsonObject> AuthClient::pkceChallenge()
{
    QByteArray random(48, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    // The hash is taken over the 64-character text and not over the raw bytes, because the text is
    // what is later sent as code_verifier.
    const QString verifier = base64Url(random);
    const QString challenge = base64Url(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
    // Stored before the challenge is handed out, so a storage failure stops the flow before a
    // request is made that could not be completed.
    co_await m_pkceStorage->setItem(pkceStorageKey(), verifier);
    co_return QJsonObject{{QStringLiteral("code_challenge"), challenge},
                          {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
}

QCoro::Task<void> AuthClient::initialize()
{
    co_await m_sessionStorage->initialize();
    std::optional<AuthSession> restored;
    if (co_await m_sessionStorage->hasAccessToken()) {
        const std::optional<QString> text = co_await m_sessionStorage->accessToken();
        if (text)
            restored = AuthSession::fromStoredText(*text);
        // An entry that cannot be read back as a session is deleted, so the next start does not
        // meet it again.
        if (!restored)
            co_await m_sessionStorage->removePersistedSession();
    }
    // Has to be set before the refresh, which throws when there is no session.
    m_session = restored;
    if (m_session && m_config.autoRefresh && expiresSoon(*m_session)) {
        // A failed refresh must not stop the start-up. A successful one announces TokenRefreshed
        // and a refused one SignedOut, so either event can come before InitialSession.
        try {
            co_await refreshSession();
        } catch (...) {
            // A refused refresh has ended the session; a failed one keeps it for the next tick.
        }
    }
    announce(AuthChangeEvent::InitialSession);
    // The timer runs even without a session, so a later sign-in is covered; the id check keeps a
    // second initialize() from starting another. The extra tick() makes the first check now.
    if (m_config.autoRefresh && !m_tickTimer) {
        m_tickTimer = m_scheduler.periodic(refreshTick, [this] { tick(); }, this);
        tick();
    }
}

// Does nothing without a session, while a refresh is in flight or while an earlier tick is still
// at work.
void AuthClient::tick()
{
    if (!m_session || m_flight || m_ticking)
        return;
    const qint64 left = m_session->expiresAt() * 1000 - nowMs();
    // Integer division puts the limit at four ticks: 119999 ms left gives 3 and refreshes, 120000
    // ms gives 4 and waits. That is earlier than the 90000 ms margin of expiresSoon(), so the
    // timer normally refreshes before a request has to.
    if (left / refreshTick.count() > 3)
        return;
    // The client is passed as a parameter because parameters are kept in the coroutine frame,
    // while captures would vanish with the temporary lambda. The client may be destroyed during
    // the await, hence the test before the flag is cleared. automaticRefresh() keeps refresh
    // failures to itself, so the flag does get cleared.
    [](QPointer<AuthClient> self) -> QCoro::Task<void> {
        self->m_ticking = true;
        co_await self->automaticRefresh();
        if (self)
            self->m_ticking = false;
    }(this);
}

// Does not pass a refresh failure on; callers look at m_session afterwards to see what is left.
QCoro::Task<void> AuthClient::automaticRefresh()
{
    if (!m_session)
        co_return;
    const QString token = m_session->refreshToken();
    // The cooldown belongs to one refresh token, so a new session is not held back by an old
    // failure. After a failure at 100000 ms, attempts are skipped up to 159999 ms and resume at
    // 160000 ms.
    if (m_failedRefresh && m_failedRefresh->refreshToken == token
        && nowMs() - m_failedRefresh->atMs < failureCooldown.count())
        co_return;
    QPointer<AuthClient> self(this);
    std::exception_ptr failure;
    try {
        co_await refreshSession();
    } catch (...) {
        failure = std::current_exception();
    }
    // self is tested first because no member may be touched once the client is gone. A refused
    // refresh has already removed the session, so only a failure that left the same token in place
    // is noted.
    if (self && failure && m_session && m_session->refreshToken() == token)
        m_failedRefresh = FailedRefresh{token, nowMs(), failure};
}

// A failed refresh does not fail the request: the old token is returned if the session survived,
// since it may still be valid within the margin, and the anonymous key if the refresh ended the
// session.
QCoro::Task<QString> AuthClient::accessTokenForRequest()
{
    // The explicit QString makes a copy, so co_return cannot move the key out of m_config.
    if (!m_session)
        co_return QString(m_config.anonKey);
    if (expiresSoon(*m_session))
        co_await automaticRefresh();
    co_return m_session ? m_session->accessToken() : m_config.anonKey;
}

QCoro::Task<AuthSession> AuthClient::refreshSession()
{
    if (!m_session)
        throw AuthError(AuthError::Kind::SessionMissing, QStringLiteral("Auth session missing!"));
    std::shared_ptr<RefreshFlight> flight = m_flight;
    if (!flight) {
        flight = std::make_shared<RefreshFlight>();
        // Must be set before runFlight(), which starts at once and may finish before it returns.
        // Set afterwards, a finished flight would stay in m_flight and later callers would receive
        // its old outcome.
        m_flight = flight;
        runFlight(flight, m_session->refreshToken());
    }
    // After the wait only the local flight is read and no member, so the result does not depend on
    // what happened to the client meanwhile.
    co_await flight->latch.wait();
    if (flight->error)
        std::rethrow_exception(flight->error);
    // A copy: QCoro moves from any lvalue handed to co_return, and the flight is shared.
    co_return AuthSession(*flight->result);
}

// Starts the refresh without awaiting it, so it belongs to no single caller. Its outcome,
// exceptions included, is reported through the flight alone.
void AuthClient::runFlight(std::shared_ptr<RefreshFlight> flight, QString refreshToken)
{
    [](QPointer<AuthClient> self, std::shared_ptr<RefreshFlight> flight,
       QString refreshToken) -> QCoro::Task<void> {
        try {
            flight->result = co_await self->refreshWithRetries(refreshToken);
        } catch (...) {
            flight->error = std::current_exception();
        }
        // Cleared before the latch opens: a waiter that wakes up and asks for another refresh must
        // start a new flight and not join the finished one.
        if (self && self->m_flight == flight)
            self->m_flight.reset();
        flight->latch.open();
    }(this, flight, refreshToken);
}

// Repeats the request with growing pauses until it succeeds, is refused, or the retry window would
// be exceeded. The token is a fixed copy, which is also how a change of session is noticed.
QCoro::Task<AuthSession> AuthClient::refreshWithRetries(QString refreshToken)
{
    const qint64 startedMs = nowMs();
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        QJsonValue answer;
        try {
            const QueryItems query{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
            const QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
            answer = co_await request("POST", QStringLiteral("/token"), query, body);
        } catch (...) {
            failure = std::current_exception();
        }
        // Evaluated anew after each request, because a sign-out or sign-in can happen while it is
        // awaited.
        const bool sameSession = m_session && m_session->refreshToken() == refreshToken;
        if (!failure) {
            std::optional<AuthSession> session =
                AuthSession::fromServer(answer.toObject(), nowMs() / 1000);
            if (!session)
                throw AuthError(AuthError::Kind::Unknown,
                                QStringLiteral("The refresh answer holds no session"));
            // A sign-out or a new sign-in while the request ran wins over the rotated tokens.
            if (!sameSession)
                throw AuthError(AuthError::Kind::SessionMissing,
                                QStringLiteral("The session changed during the refresh"));
            // The recorded failure belonged to the token that has just been replaced.
            m_failedRefresh.reset();
            co_await saveSession(*session, AuthChangeEvent::TokenRefreshed);
            co_return *session;
        }
        // A final refusal ends the session, but only the session this refresh was started for. A
        // rate limit is passed on with the session kept.
        if (!isTransient(failure)) {
            if (sameSession && !isRateLimited(failure))
                co_await removeSession();
            std::rethrow_exception(failure);
        }
        // The pauses are 200, 400, 800 ms and so on, with the shift capped at 8. If requests fail
        // instantly, seven pauses add up to 25400 ms; the eighth would be 25600 ms and pass the
        // 30000 ms window, so the eighth failure is thrown without waiting.
        const std::chrono::milliseconds delay{200LL << std::min(attempt, 8)};
        if (nowMs() + delay.count() - startedMs >= retryWindow.count() || !sameSession)
            std::rethrow_exception(failure);
        co_await waitFor(m_scheduler, delay);
    }
}

QCoro::Task<AuthResponse> AuthClient::signUp(QString email, QString password, QJsonObject data,
                                             QString redirectTo)
{
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("data"), data},
                     {QStringLiteral("gotrue_meta_security"), captcha()}};
    // The challenge goes along because a sign-up may be completed through a link, whose code is
    // then exchanged using the stored verifier.
    const QJsonObject pkce = co_await pkceChallenge();
    for (auto it = pkce.begin(); it != pkce.end(); ++it)
        body.insert(it.key(), it.value());
    const QJsonValue answer =
        co_await request("POST", QStringLiteral("/signup"), redirectQuery(redirectTo), body);
    const QJsonObject o = answer.toObject();
    // Only a probe for whether the answer holds a session, so the time of 0 does not matter;
    // sessionFromAnswer() parses it again with the real clock.
    if (AuthSession::fromServer(o, 0)) {
        const AuthSession session = co_await sessionFromAnswer(o, AuthChangeEvent::SignedIn);
        co_return AuthResponse{session, session.user()};
    }
    // Without a session nothing is saved or announced. The user is either nested under "user" or
    // is the answer object itself.
    co_return AuthResponse{std::nullopt, AuthUser{o.contains(u"user") ? o.value(u"user").toObject() : o}};
}

QCoro::Task<AuthSession> AuthClient::signInWithPassword(QString email, QString password)
{
    const QueryItems query{{QStringLiteral("grant_type"), QStringLiteral("password")}};
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("gotrue_meta_security"), captcha()}};
    const QJsonValue answer = co_await request("POST", QStringLiteral("/token"), query, body);
    co_return co_await sessionFromAnswer(answer, AuthChangeEvent::SignedIn);
}

QCoro::Task<void> AuthClient::resend(OtpType type, QString email, QString redirectTo)
{
    const QJsonObject body{{QStringLiteral("type"), otpTypeKey(type)},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("gotrue_meta_security"), captcha()}};
    co_await request("POST", QStringLiteral("/resend"), redirectQuery(redirectTo), body);
}

// The answer is ignored and the current session stays as it is; signing in takes a later
// verifyOtp() or exchangeCodeForSession().
QCoro::Task<void> AuthClient::signInWithOtp(QString email, bool createUser, QJsonObject data,
                                            QString redirectTo)
{
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("data"), data},
                     {QStringLiteral("create_user"), createUser},
                     {QStringLiteral("gotrue_meta_security"), captcha()}};
    const QJsonObject pkce = co_await pkceChallenge();
    for (auto it = pkce.begin(); it != pkce.end(); ++it)
        body.insert(it.key(), it.value());
    co_await request("POST", QStringLiteral("/otp"), redirectQuery(redirectTo), body);
}

QCoro::Task<AuthResponse> AuthClient::verifyOtp(QString email, QString token, OtpType type)
{
    const QJsonObject body{{QStringLiteral("type"), otpTypeKey(type)},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("token"), token}};
    const QJsonValue answer = co_await request("POST", QStringLiteral("/verify"), QueryItems(), body);
    const QJsonObject o = answer.toObject();
    if (AuthSession::fromServer(o, 0)) {
        // A recovery code signs the user in like the others, but its own event lets listeners ask
        // for a new password.
        const AuthSession session = co_await sessionFromAnswer(
            o, type == OtpType::Recovery ? AuthChangeEvent::PasswordRecovery
                                         : AuthChangeEvent::SignedIn);
        co_return AuthResponse{session, session.user()};
    }
    // A nested user object wins, then an answer that has an id of its own; with neither, the user
    // is left as default-constructed.
    AuthResponse response;
    if (o.value(u"user").isObject())
        response.user = AuthUser{o.value(u"user").toObject()};
    else if (o.contains(u"id"))
        response.user = AuthUser{o};
    co_return response;
}

QCoro::Task<AuthUser> AuthClient::updateUser(QJsonObject attributes)
{
    const QJsonValue answer = co_await userRequest("PUT", QStringLiteral("/user"), attributes);
    const AuthUser user{answer.toObject()};
    // The session is read after the request, since userRequest() may have rotated the tokens; a
    // copy taken earlier would bring the old ones back. If the session has ended meanwhile, the
    // user is only returned.
    if (m_session) {
        AuthSession updated = *m_session;
        updated.json.insert(u"user", user.json);
        co_await saveSession(updated, AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

QCoro::Task<AuthUser> AuthClient::updatePassword(QString password)
{
    return updateUser(QJsonObject{{QStringLiteral("password"), password}});
}

QCoro::Task<AuthUser> AuthClient::fetchUser()
{
    const QJsonValue answer = co_await userRequest("GET", QStringLiteral("/user"), std::nullopt);
    const AuthUser user{answer.toObject()};
    if (m_session) {
        AuthSession updated = *m_session;
        updated.json.insert(u"user", user.json);
        // No event here, so listeners are not told that the stored user changed.
        co_await saveSession(updated, std::nullopt);
    }
    co_return user;
}

// The server is asked first, and a failure other than 401, 403 or 404 keeps the local session so
// the caller can try again. Without a session the request is skipped, yet the storage is still
// cleared and SignedOut announced, unless the scope is Others, which leaves this device alone.
QCoro::Task<void> AuthClient::signOut(SignOutScope scope)
{
    if (m_session) {
        std::exception_ptr failure;
        try {
            const QueryItems query{{QStringLiteral("scope"), scopeKey(scope)}};
            co_await request("POST", QStringLiteral("/logout"), query, std::nullopt,
                             m_session->accessToken());
        } catch (const AuthRetryableError &) {
            failure = std::current_exception();
        } catch (const AuthError &e) {
            // The server has already forgotten this session: sign out here all the same.
            const int status = e.status().value_or(0);
            if (status != 401 && status != 403 && status != 404)
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            std::rethrow_exception(failure);
    }
    if (scope != SignOutScope::Others)
        co_await removeSession();
}

QCoro::Task<void> AuthClient::forgetSession() { co_await removeSession(); }

// Goes through fetchUser(), so the user in the stored session is brought up to date too, and with
// it the basis of assuranceLevels().
QCoro::Task<QList<AuthFactor>> AuthClient::listFactors()
{
    const AuthUser user = co_await fetchUser();
    co_return user.factors();
}

QCoro::Task<TotpEnrollment> AuthClient::enrollTotp(QString issuer, QString friendlyName)
{
    const QJsonObject body{{QStringLiteral("factor_type"), QStringLiteral("totp")},
                           {QStringLiteral("issuer"), issuer},
                           {QStringLiteral("friendly_name"), friendlyName}};
    const QJsonValue answer = co_await userRequest("POST", QStringLiteral("/factors"), body);
    const QJsonObject o = answer.toObject();
    const QJsonObject totp = o.value(u"totp").toObject();
    // Only the id is indispensable, as the later challenge is addressed by it; other missing
    // fields come back as empty strings.
    if (o.value(u"id").toString().isEmpty())
        throw AuthError(AuthError::Kind::Unknown, QStringLiteral("The enrolment answer holds no factor"));
    co_return TotpEnrollment{o.value(u"id").toString(), o.value(u"friendly_name").toString(),
                             totp.value(u"qr_code").toString(), totp.value(u"secret").toString(),
                             totp.value(u"uri").toString()};
}

QCoro::Task<MfaChallenge> AuthClient::challengeFactor(QString factorId)
{
    const QString path = QStringLiteral("/factors/") + QString::fromLatin1(QUrl::toPercentEncoding(factorId)) + QStringLiteral("/challenge");
    const QJsonValue answer = co_await userRequest("POST", path, QJsonObject());
    const QJsonObject o = answer.toObject();
    if (o.value(u"id").toString().isEmpty())
        throw AuthError(AuthError::Kind::Unknown, QStringLiteral("The challenge answer holds no id"));
    co_return MfaChallenge{o.value(u"id").toString(), o.value(u"type").toString(),
                           o.value(u"expires_at").toInteger()};
}

// The answer is a complete new session that replaces the current one, tokens included.
QCoro::Task<AuthSession> AuthClient::verifyFactor(QString factorId, QString challengeId, QString code)
{
    const QString path = QStringLiteral("/factors/") + QString::fromLatin1(QUrl::toPercentEncoding(factorId)) + QStringLiteral("/verify");
    const QJsonObject body{{QStringLiteral("challenge_id"), challengeId},
                           {QStringLiteral("code"), code}};
    const QJsonValue answer = co_await userRequest("POST", path, body);
    co_return co_await sessionFromAnswer(answer, AuthChangeEvent::MfaChallengeVerified);
}

QCoro::Task<AuthSession> AuthClient::challengeAndVerify(QString factorId, QString code)
{
    const MfaChallenge challenge = co_await challengeFactor(factorId);
    co_return co_await verifyFactor(factorId, challenge.id, code);
}

// Returns the current level and the one within reach. One verified factor is enough for {aal1,
// aal2}, which tells the caller that a code is still to be asked for; two equal values mean no
// further step. The factors come from the stored user and can be older than the server's.
AuthAssuranceLevels AuthClient::assuranceLevels() const
{
    if (!m_session)
        return {};
    const QString current = m_session->aal();
    for (const AuthFactor &f : m_session->user().factors()) {
        if (f.isVerified())
            return {current, QStringLiteral("aal2")};
    }
    return {current, current};
}

// Sends no request: it stores a verifier and builds the address for the browser. The matching step
// is exchangeCodeForSession(), which needs the same PKCE storage.
QCoro::Task<QUrl> AuthClient::oauthSignInUrl(QString provider, QString redirectTo, QString scopes,
                                            QueryItems extra)
{
    const QJsonObject pkce = co_await pkceChallenge();
    QueryItems query{{QStringLiteral("provider"), provider}};
    if (!redirectTo.isEmpty())
        query.append({QStringLiteral("redirect_to"), redirectTo});
    query.append({QStringLiteral("code_challenge"), pkce.value(u"code_challenge").toString()});
    query.append({QStringLiteral("code_challenge_method"), QStringLiteral("s256")});
    if (!scopes.isEmpty())
        query.append({QStringLiteral("scopes"), scopes});
    query.append(extra);
    co_return endpoint(QStringLiteral("/authorize"), query);
}

QCoro::Task<AuthSession> AuthClient::exchangeCodeForSession(QString authCode)
{
    const std::optional<QString> stored = co_await m_pkceStorage->getItem(pkceStorageKey());
    if (!stored || stored->isEmpty())
        throw AuthError(AuthError::Kind::Pkce,
                        QStringLiteral("No code verifier is stored for this sign-in"));
    // An older client marked a password-recovery flow with a suffix after the verifier.
    const QString verifier = stored->section(u'/', 0, 0);
    const QString marker = stored->section(u'/', 1);
    std::exception_ptr failure;
    QJsonValue answer;
    try {
        const QueryItems query{{QStringLiteral("grant_type"), QStringLiteral("pkce")}};
        const QJsonObject body{{QStringLiteral("auth_code"), authCode},
                               {QStringLiteral("code_verifier"), verifier}};
        answer = co_await request("POST", QStringLiteral("/token"), query, body);
    } catch (...) {
        failure = std::current_exception();
    }
    // Deleted whether or not the exchange worked, which is why the failure is held back until
    // after this line. Another attempt needs a new sign-in with a new verifier.
    co_await m_pkceStorage->removeItem(pkceStorageKey());
    if (failure)
        std::rethrow_exception(failure);
    const bool recovery = marker == u"recovery" || marker == u"PASSWORD_RECOVERY";
    co_return co_await sessionFromAnswer(
        answer, recovery ? AuthChangeEvent::PasswordRecovery : AuthChangeEvent::SignedIn);
}
