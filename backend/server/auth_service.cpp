#include "auth_service.h"

#include "jwt.h"
#include "totp.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace gateway {

namespace {

constexpr int kFlowStateLifetimeSecs = 300;
constexpr int kChallengeLifetimeSecs = 300;
constexpr int kMaxFactors = 10;
constexpr int kKeptSignupAttempts = 3; // sign-ups of one unconfirmed address kept at once
// A bcrypt hash of nothing anyone knows, at the cost new passwords get (10).
constexpr char kStandInPasswordHash[] = "$2a$10$zUcGMSvxPAx8Qb5mN3rJ0uTrWkq3d9oYbHfTLnCE2aVs7iGpXyR1O";

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

QString randomDigits(int count)
{
    QString digits;
    for (int i = 0; i < count; ++i)
        digits += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return digits;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

bool isLoopbackHost(const QString &host)
{
    QHostAddress address;
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    return address.setAddress(bare) && address.isLoopback();
}

void logLine(const QString &line)
{
    QTextStream(stdout) << "auth: " << line << Qt::endl;
}

// Who a user endpoint acts for, after the bearer token and its session were checked.
struct Caller {
    QString userId;
    QString sessionId;
    QString aal;
    QJsonObject claims;
};

class AuthHandler {
public:
    AuthHandler(const HttpRequest &request, GatewayContext &context)
        : m_request(request), m_context(context), m_config(context.config()), m_db(context.db())
    {
        m_newErrors = !request.header("x-supabase-api-version").isEmpty();
    }

    HttpResponse route();
    // How long the answer waits: the slow-down of a guess at an account guessed from elsewhere.
    int answerDelaySecs() const { return m_answerDelaySecs; }

private:
    // --- answers -----------------------------------------------------------------------------
    HttpResponse error(int status, const QString &code, const QString &message, const QJsonObject &extra = {}) const
    {
        QJsonObject body;
        if (m_newErrors) {
            body.insert(QStringLiteral("code"), code);
            body.insert(QStringLiteral("message"), message);
        } else {
            body.insert(QStringLiteral("code"), status);
            body.insert(QStringLiteral("error_code"), code);
            body.insert(QStringLiteral("msg"), message);
        }
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        HttpResponse response = HttpResponse::json(status, body);
        response.addHeader("x-sb-error-code", code.toUtf8());
        return response;
    }
    HttpResponse ok(const QJsonObject &body) const { return HttpResponse::json(200, body); }
    HttpResponse failure(const PgError &e) const
    {
        // The statement's parameters may hold secrets: only the state and message are logged.
        logLine(QStringLiteral("database error %1: %2").arg(e.sqlstate, e.message));
        if (e.timedOut)
            return unavailable();
        return error(500, QStringLiteral("unexpected_failure"), QStringLiteral("Unexpected failure, please check server logs for more information"));
    }
    // The database is out of reach or did not answer in time: a retry soon may succeed.
    HttpResponse unavailable() const
    {
        HttpResponse response = error(503, QStringLiteral("unexpected_failure"), QStringLiteral("Database unavailable"));
        response.addHeader("Retry-After", QByteArray::number(kRetryAfterSecs));
        return response;
    }
    HttpResponse weakPassword() const
    {
        const QString message = QStringLiteral("Password should be at least %1 characters.").arg(m_config.passwordMinLength);
        return error(422, QStringLiteral("weak_password"), message,
                     {{QStringLiteral("weak_password"), QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}}}});
    }
    HttpResponse tooSoon(int waitSecs) const
    {
        return error(429, QStringLiteral("over_email_send_rate_limit"),
                     QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(waitSecs));
    }
    HttpResponse rateLimited() const
    {
        return error(429, QStringLiteral("over_request_rate_limit"), QStringLiteral("Request rate limit reached"));
    }
    // One guess under the guessing limits (see GuessingLimits: per client address and account, and
    // per account). It counts as a failure from its start, so guesses sent together cannot all pass
    // the limit before any of them is counted; every way out but `failed()` takes it back.
    class Guess {
    public:
        // `answerDelaySecs` takes the longest wait of the request's guesses.
        Guess(GuessingLimits &limits, QString client, QString account, qint64 now, int &answerDelaySecs)
            : m_limits(limits), m_client(std::move(client)), m_account(std::move(account)), m_at(now),
              m_admission(m_limits.begin(m_client, m_account, m_at)), m_allowed(m_admission.allowed)
        {
            answerDelaySecs = std::max(answerDelaySecs, m_admission.delaySecs);
        }
        Guess(const Guess &) = delete;
        Guess &operator=(const Guess &) = delete;
        ~Guess()
        {
            if (m_allowed && !m_failed)
                m_limits.succeeded(m_client, m_account, m_at);
        }
        [[nodiscard]] bool allowed() const { return m_allowed; }
        void failed() { m_failed = true; }

    private:
        GuessingLimits &m_limits;
        const QString m_client;
        const QString m_account;
        const qint64 m_at;
        const GuessingLimits::Admission m_admission;
        const bool m_allowed;
        bool m_failed = false;
    };
    // A slowed-down guess is decided at once and answered after its wait: the front holds the
    // answer, not a worker (see HttpResponse::delayMs).
    Guess guess(const QString &account)
    {
        return Guess(m_context.failures(), m_request.remoteAddress, account, m_context.now(), m_answerDelaySecs);
    }
    HttpResponse redirect(const QString &location) const
    {
        HttpResponse response = HttpResponse::empty(302);
        response.addHeader("Location", QUrl(location).toEncoded());
        return response;
    }

    // --- request helpers ---------------------------------------------------------------------
    QString query(const QString &key) const
    {
        for (const auto &[name, value] : m_request.queryItems()) {
            if (name == key)
                return value;
        }
        return {};
    }
    std::optional<QJsonObject> body(HttpResponse *refusal) const
    {
        if (m_request.body.trimmed().isEmpty())
            return QJsonObject();
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(m_request.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            *refusal = error(400, QStringLiteral("bad_json"), QStringLiteral("Could not parse request body as JSON"));
            return std::nullopt;
        }
        return doc.object();
    }
    static QString normalEmail(const QJsonValue &value) { return value.toString().trimmed().toLower(); }
    static bool validEmail(const QString &email)
    {
        static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
        return email.size() <= 255 && pattern.match(email).hasMatch();
    }
    HttpResponse badEmail(int status = 400) const
    {
        return error(status, QStringLiteral("validation_failed"), QStringLiteral("Unable to validate email address: invalid format"));
    }

    // --- database helpers --------------------------------------------------------------------
    PgOutcome sql(const QByteArray &text, const PgParams &params = {}) { return m_db.exec(text, params); }
    bool begin() { return m_db.ensureOpen() && m_db.exec("begin").ok; }
    bool commit() { return m_db.exec("commit").ok; }
    void rollback() { m_db.exec("rollback"); }

    struct UserRow {
        QString id, email;
        bool confirmed = false;
        bool hasPassword = false;
        bool banned = false;
    };
    std::optional<UserRow> userByEmail(const QString &email, PgError *err)
    {
        const PgOutcome r = sql("select id, coalesce(email, ''), email_confirmed_at is not null, encrypted_password is not null, "
                                "coalesce(banned_until > now(), false) from auth.users where lower(email) = $1",
                                {email.toUtf8()});
        if (!r.ok) {
            *err = r.error;
            return std::nullopt;
        }
        if (r.result.rows() == 0)
            return std::nullopt;
        UserRow row;
        row.id = QString::fromUtf8(r.result.value(0, 0));
        row.email = QString::fromUtf8(r.result.value(0, 1));
        row.confirmed = r.result.value(0, 2) == "t";
        row.hasPassword = r.result.value(0, 3) == "t";
        row.banned = r.result.value(0, 4) == "t";
        return row;
    }
    std::optional<QJsonObject> userJson(const QString &userId, PgError *err)
    {
        const PgOutcome r = sql("select auth.user_json($1::uuid)", {userId.toUtf8()});
        if (!r.ok) {
            *err = r.error;
            return std::nullopt;
        }
        if (r.result.rows() == 0 || r.result.isNull(0, 0))
            return std::nullopt;
        return parseObject(r.result.value(0, 0));
    }
    // The user data an e-mail sign-up keeps: what the caller gave, and the standard keys.
    static QJsonObject emailUserMeta(const QString &userId, const QString &email, const QJsonObject &data)
    {
        QJsonObject meta = data;
        meta.insert(QStringLiteral("sub"), userId);
        meta.insert(QStringLiteral("email"), email);
        meta.insert(QStringLiteral("email_verified"), false);
        meta.insert(QStringLiteral("phone_verified"), false);
        return meta;
    }
    // A new, unconfirmed e-mail account with its identity and its first sign-up (see
    // addSignupAttempt); `password` empty: none (code sign-in). The id, or empty with `err` set.
    QString createEmailUser(const QString &email, const QString &password, const QJsonObject &data, PgError *err)
    {
        const QString userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject meta = emailUserMeta(userId, email, data);
        const QJsonObject identity{{QStringLiteral("sub"), userId}, {QStringLiteral("email"), email},
                                   {QStringLiteral("email_verified"), false}, {QStringLiteral("phone_verified"), false}};
        const PgOutcome r = sql(
            "with u as (insert into auth.users (id, email, encrypted_password, raw_app_meta_data, raw_user_meta_data) "
            "  values ($1::uuid, $2, case when $3 <> '' then extensions.crypt($3, extensions.gen_salt('bf', 10)) end, "
            "          '{\"provider\":\"email\",\"providers\":[\"email\"]}', $4::jsonb) "
            "  returning id, encrypted_password, raw_user_meta_data), "
            "i as (insert into auth.identities (provider_id, user_id, provider, identity_data) "
            "  select id::text, id, 'email', $5::jsonb from u) "
            "insert into auth.signup_attempts (user_id, encrypted_password, raw_user_meta_data) "
            "select id, encrypted_password, raw_user_meta_data from u",
            {userId.toUtf8(), email.toUtf8(), password.toUtf8(), compact(meta), compact(identity)});
        if (!r.ok) {
            *err = r.error;
            return {};
        }
        return userId;
    }
    // Another sign-up of an unconfirmed account (see auth.signup_attempts in backend/local/01_roles_and_auth.sql):
    // `password` empty for a code sign-in or a reset, which come without one. A sign-up with the
    // password of one on record is that one again (its data replaced when `replaceData`); the
    // newest few are kept.
    bool addSignupAttempt(const QString &userId, const QString &password, const QJsonObject &meta, bool replaceData, PgError *err)
    {
        const PgOutcome r = sql(
            "with same as (select id from auth.signup_attempts where user_id = $1::uuid and "
            "  case when $2 = '' then encrypted_password is null "
            "  else encrypted_password = extensions.crypt($2, encrypted_password) end order by id desc limit 1), "
            "changed as (update auth.signup_attempts set raw_user_meta_data = $3::jsonb "
            "  where $5 and id in (select id from same)), "
            "added as (insert into auth.signup_attempts (user_id, encrypted_password, raw_user_meta_data) "
            "  select $1::uuid, case when $2 <> '' then extensions.crypt($2, extensions.gen_salt('bf', 10)) end, $3::jsonb "
            "  where not exists (select 1 from same)), "
            "dropped as (delete from auth.signup_attempts where id in (select id from auth.signup_attempts "
            "  where user_id = $1::uuid and id not in (select id from same) order by id desc offset $4)) "
            "select 1",
            {userId.toUtf8(), password.toUtf8(), compact(meta), QByteArray::number(kKeptSignupAttempts - 1),
             replaceData ? QByteArray("true") : QByteArray("false")});
        if (!r.ok)
            *err = r.error;
        return r.ok;
    }
    // Seconds still to wait before another mail of this kind may go to the user (0: none).
    int waitBeforeMail(const QString &userId, const char *sentColumn, PgError *err)
    {
        const QByteArray text = QByteArray("select coalesce(ceil(extract(epoch from ") + sentColumn
                                + " + make_interval(secs => $2) - now()))::int, 0) from auth.users where id = $1::uuid";
        const PgOutcome r = sql(text, {userId.toUtf8(), QByteArray::number(m_config.emailFrequencySecs)});
        if (!r.ok) {
            *err = r.error;
            return -1;
        }
        return r.result.rows() ? std::max(0, r.result.value(0, 0).toInt()) : 0;
    }
    // Issues a new code of `kind` (confirmation | recovery), replacing the previous one, and puts
    // the mail in the outbox.
    bool sendCode(const QString &userId, const QString &email, const QString &kind, const QString &mailKind, PgError *err)
    {
        const QByteArray code = randomDigits(6).toLatin1();
        const QByteArray sentColumn = kind == QLatin1String("recovery") ? "recovery_sent_at" : "confirmation_sent_at";
        const PgOutcome r = sql(
            "with c as (insert into auth.one_time_codes (user_id, kind, code_hash) "
            "  values ($1::uuid, $2, extensions.crypt($3, extensions.gen_salt('bf', 6))) "
            "  on conflict (user_id, kind) do update set code_hash = excluded.code_hash, created_at = now(), "
            "  failed_attempts = 0, used = false, failed_by = '{}' returning 1), "
            "m as (insert into auth.mail_outbox (user_id, email, kind, code) "
            "  values ($1::uuid, $4, $5, extensions.pgp_sym_encrypt($3, $6)) returning 1) "
            "update auth.users set " + sentColumn + " = now() where id = $1::uuid",
            {userId.toUtf8(), kind.toUtf8(), code, email.toUtf8(), mailKind.toUtf8(), m_config.encryptionKey});
        if (!r.ok) {
            *err = r.error;
            return false;
        }
        logLine(QStringLiteral("queued a %1 mail for user %2").arg(mailKind, userId));
        return true;
    }
    // Sends a fresh code unless a mail of this kind went to the user too recently; the answer to
    // give. For an unconfirmed account (`unconfirmed`), asking for a code is one more sign-up of
    // it, without a password: whoever confirms with it may not be whoever signed up.
    HttpResponse sendCodeWhenDue(const QString &userId, const QString &email, const QString &kind, const QString &mailKind,
                                 bool unconfirmed = false)
    {
        PgError err;
        const int wait = waitBeforeMail(userId, kind == QLatin1String("recovery") ? "recovery_sent_at" : "confirmation_sent_at", &err);
        if (wait < 0)
            return failure(err);
        if (wait > 0)
            return tooSoon(wait);
        if (unconfirmed && !addSignupAttempt(userId, {}, emailUserMeta(userId, email, {}), false, &err))
            return failure(err);
        if (!sendCode(userId, email, kind, mailKind, &err))
            return failure(err);
        return ok({});
    }
    // Checks a code against the live one of `kind` and uses it up when it matches. Every try
    // counts against the code for the client's address, in the same row-locking statement, so
    // parallel guesses cannot pass the limit: after `maxCodeAttempts` wrong tries from one address
    // the code is dead for that address, and only for it (every address but the guesser's still
    // gets the owner in; GuessingLimits slows the others down).
    bool consumeCode(const QString &userId, const QString &kind, const QString &code, PgError *err)
    {
        const PgOutcome r = sql("update auth.one_time_codes set "
                                "  used = used or code_hash = extensions.crypt($3, code_hash), "
                                "  failed_attempts = failed_attempts + case when code_hash = extensions.crypt($3, code_hash) then 0 else 1 end, "
                                "  failed_by = case when code_hash = extensions.crypt($3, code_hash) then failed_by "
                                "    else jsonb_set(failed_by, array[$6], to_jsonb(coalesce((failed_by ->> $6)::int, 0) + 1)) end "
                                "where user_id = $1::uuid and kind = $2 and not used and coalesce((failed_by ->> $6)::int, 0) < $5 "
                                "and created_at > now() - make_interval(secs => $4) "
                                "returning code_hash = extensions.crypt($3, code_hash)",
                                {userId.toUtf8(), kind.toUtf8(), code.toUtf8(), QByteArray::number(m_config.otpExpirySecs),
                                 QByteArray::number(m_config.maxCodeAttempts), m_request.remoteAddress.toUtf8()});
        if (!r.ok) {
            *err = r.error;
            return false;
        }
        return r.result.rows() > 0 && r.result.value(0, 0) == "t";
    }

    // --- sessions ----------------------------------------------------------------------------
    QString issuer() const
    {
        return m_config.jwtIssuer.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/auth/v1").arg(m_config.port) : m_config.jwtIssuer;
    }
    QByteArray newRefreshToken(const QString &sessionId, const QString &userId, const QByteArray &parentHash, PgError *err)
    {
        const QByteArray token = base64UrlEncode(randomBytes(24));
        const PgOutcome r = sql("insert into auth.refresh_tokens (token_hash, session_id, user_id, parent_hash) "
                                "values ($1, $2::uuid, $3::uuid, $4)",
                                {refreshTokenHash(token), sessionId.toUtf8(), userId.toUtf8(),
                                 parentHash.isEmpty() ? std::optional<QByteArray>() : parentHash});
        if (!r.ok) {
            *err = r.error;
            return {};
        }
        return token;
    }
    // The session answer for an existing server session and a fresh refresh token.
    std::optional<QJsonObject> sessionAnswer(const QString &sessionId, const QString &userId, const QByteArray &refreshToken, PgError *err)
    {
        const PgOutcome s = sql("select aal, amr::text from auth.sessions where id = $1::uuid", {sessionId.toUtf8()});
        if (!s.ok || s.result.rows() == 0) {
            *err = s.ok ? PgError{QStringLiteral("P0002"), QStringLiteral("session vanished"), {}, {}} : s.error;
            return std::nullopt;
        }
        const auto user = userJson(userId, err);
        if (!user)
            return std::nullopt;
        const qint64 now = m_context.now();
        const qint64 exp = now + m_config.jwtExpirySecs;
        QJsonObject claims{
            {QStringLiteral("iss"), issuer()},
            {QStringLiteral("sub"), userId},
            {QStringLiteral("aud"), QStringLiteral("authenticated")},
            {QStringLiteral("exp"), exp},
            {QStringLiteral("iat"), now},
            {QStringLiteral("email"), user->value(QStringLiteral("email"))},
            {QStringLiteral("phone"), user->value(QStringLiteral("phone"))},
            {QStringLiteral("app_metadata"), user->value(QStringLiteral("app_metadata"))},
            {QStringLiteral("user_metadata"), user->value(QStringLiteral("user_metadata"))},
            {QStringLiteral("role"), user->value(QStringLiteral("role")).toString(QStringLiteral("authenticated"))},
            {QStringLiteral("aal"), QString::fromUtf8(s.result.value(0, 0))},
            {QStringLiteral("amr"), QJsonDocument::fromJson(s.result.value(0, 1)).array()},
            {QStringLiteral("session_id"), sessionId},
            {QStringLiteral("is_anonymous"), user->value(QStringLiteral("is_anonymous")).toBool()},
        };
        return QJsonObject{
            {QStringLiteral("access_token"), QString::fromLatin1(signHs256(claims, m_config.jwtSecret))},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), m_config.jwtExpirySecs},
            {QStringLiteral("expires_at"), exp},
            {QStringLiteral("refresh_token"), QString::fromLatin1(refreshToken)},
            {QStringLiteral("user"), *user},
        };
    }
    // Signs the user in with a new server session.
    HttpResponse newSession(const QString &userId, const QString &method, const QJsonObject &extra = {})
    {
        PgError err;
        if (!begin())
            return failure(err);
        const QJsonArray amr{QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("timestamp"), m_context.now()}}};
        const PgOutcome s = sql("insert into auth.sessions (user_id, amr) values ($1::uuid, $2::jsonb) returning id",
                                {userId.toUtf8(), QJsonDocument(amr).toJson(QJsonDocument::Compact)});
        const PgOutcome u = sql("update auth.users set last_sign_in_at = now(), updated_at = now() where id = $1::uuid",
                                {userId.toUtf8()});
        if (!s.ok || !u.ok) {
            rollback();
            return failure(s.ok ? u.error : s.error);
        }
        const QString sessionId = QString::fromUtf8(s.result.value(0, 0));
        const QByteArray refresh = newRefreshToken(sessionId, userId, {}, &err);
        if (refresh.isEmpty()) {
            rollback();
            return failure(err);
        }
        auto answer = sessionAnswer(sessionId, userId, refresh, &err);
        if (!answer || !commit()) {
            rollback();
            return failure(err);
        }
        for (auto it = extra.begin(); it != extra.end(); ++it)
            answer->insert(it.key(), it.value());
        return ok(*answer);
    }

    // Resolves the bearer token of a user endpoint. With `tolerateMissingSession`, a valid token
    // whose session is gone still passes (sign-out must always succeed).
    std::variant<Caller, HttpResponse> caller(bool tolerateMissingSession = false)
    {
        const QByteArray authorization = m_request.header("authorization");
        if (authorization.size() <= 7 || authorization.left(7).toLower() != "bearer ")
            return error(401, QStringLiteral("no_authorization"), QStringLiteral("This endpoint requires a valid Bearer token"));
        const JwtCheck check = verifyHs256(authorization.mid(7).trimmed(), m_config.jwtSecret, m_context.now());
        if (check.status != JwtCheck::Status::Valid)
            return error(403, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT: unable to parse or verify signature, %1").arg(check.message));
        Caller who;
        who.claims = check.claims;
        who.userId = check.claims.value(QStringLiteral("sub")).toString();
        who.sessionId = check.claims.value(QStringLiteral("session_id")).toString();
        if (QUuid::fromString(who.userId).isNull())
            return error(403, QStringLiteral("bad_jwt"), QStringLiteral("invalid claim: missing sub claim"));
        PgOutcome s;
        if (!QUuid::fromString(who.sessionId).isNull())
            s = sql("select aal from auth.sessions where id = $1::uuid and user_id = $2::uuid", {who.sessionId.toUtf8(), who.userId.toUtf8()});
        if (!QUuid::fromString(who.sessionId).isNull() && !s.ok)
            return failure(s.error);
        if (QUuid::fromString(who.sessionId).isNull() || s.result.rows() == 0) {
            if (tolerateMissingSession) {
                who.sessionId.clear();
                return who;
            }
            return error(403, QStringLiteral("session_not_found"), QStringLiteral("Session from session_id claim in JWT does not exist"));
        }
        who.aal = QString::fromUtf8(s.result.value(0, 0));
        return who;
    }
    bool hasVerifiedFactor(const QString &userId, PgError *err)
    {
        const PgOutcome r = sql("select 1 from auth.mfa_factors where user_id = $1::uuid and status = 'verified' limit 1", {userId.toUtf8()});
        if (!r.ok)
            *err = r.error;
        return r.ok && r.result.rows() > 0;
    }

    // --- endpoints ---------------------------------------------------------------------------
    // Every endpoint with a JSON body gets it parsed; one that is not an object is the answer.
    using BodyEndpoint = HttpResponse (AuthHandler::*)(const QJsonObject &);
    HttpResponse withBody(BodyEndpoint endpoint)
    {
        HttpResponse refusal;
        const auto in = body(&refusal);
        return in ? (this->*endpoint)(*in) : refusal;
    }
    // User endpoints get the caller (token and session checked) and the body; with `factorPath`,
    // the factor id of the path must be an id.
    using CallerEndpoint = HttpResponse (AuthHandler::*)(const Caller &, const QJsonObject &);
    HttpResponse withCaller(CallerEndpoint endpoint, bool factorPath = false)
    {
        auto who = caller();
        if (auto *refusal = std::get_if<HttpResponse>(&who))
            return *refusal;
        HttpResponse refusal;
        const auto in = body(&refusal);
        if (!in)
            return refusal;
        if (factorPath && QUuid::fromString(m_factorId).isNull())
            return error(404, QStringLiteral("mfa_factor_not_found"), QStringLiteral("Factor not found"));
        return (this->*endpoint)(std::get<Caller>(who), *in);
    }

    HttpResponse settings();
    HttpResponse signup(const QJsonObject &in);
    HttpResponse token(const QJsonObject &in);
    HttpResponse passwordGrant(const QJsonObject &in);
    HttpResponse refreshGrant(const QJsonObject &in);
    HttpResponse pkceGrant(const QJsonObject &in);
    HttpResponse otp(const QJsonObject &in);
    HttpResponse verify(const QJsonObject &in);
    HttpResponse resend(const QJsonObject &in);
    HttpResponse recover(const QJsonObject &in);
    HttpResponse getUser(const Caller &me, const QJsonObject &in);
    HttpResponse updateUser(const Caller &me, const QJsonObject &in);
    HttpResponse logout();
    HttpResponse authorize();
    HttpResponse consentPage();
    HttpResponse callback();
    // The factor endpoints act on m_factorId, the id in the path.
    HttpResponse enrollFactor(const Caller &me, const QJsonObject &in);
    HttpResponse challengeFactor(const Caller &me, const QJsonObject &in);
    HttpResponse verifyFactor(const Caller &me, const QJsonObject &in);
    HttpResponse unenrollFactor(const Caller &me, const QJsonObject &in);
    HttpResponse outbox();

    struct GoogleIdentity {
        QString email, name;
    };
    QList<GoogleIdentity> googleIdentities() const
    {
        QList<GoogleIdentity> list;
        for (const QString &entry : m_config.googleIdentities.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char('|'));
            const QString email = parts.value(0).trimmed().toLower();
            if (validEmail(email))
                list.append({email, parts.value(1).trimmed()});
        }
        return list;
    }
    QString redirectWith(const QString &target, const QList<QPair<QString, QString>> &items, bool inFragment) const
    {
        QUrl url(target);
        QUrlQuery q(inFragment ? QString() : url.query());
        for (const auto &[k, v] : items)
            q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
        if (inFragment)
            url.setFragment(q.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        else
            url.setQuery(q.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        return url.toString(QUrl::FullyEncoded);
    }

    const HttpRequest &m_request;
    GatewayContext &m_context;
    const GatewayConfig &m_config;
    PgConnection &m_db;
    bool m_newErrors = false;
    int m_answerDelaySecs = 0;
    QString m_path;
    QString m_factorId;
};

HttpResponse AuthHandler::route()
{
    m_path = m_request.path.mid(QStringLiteral("/auth/v1").size());
    if (m_path.isEmpty())
        m_path = QStringLiteral("/");
    const QByteArray &method = m_request.method;

    // Browser navigations carry no API key.
    if (m_path == QLatin1String("/authorize") && method == "GET")
        return authorize();
    if (m_path == QLatin1String("/callback") && (method == "GET" || method == "POST"))
        return callback();
    if (m_path == QLatin1String("/local/google/consent") && method == "GET")
        return consentPage();
    if (m_path == QLatin1String("/.well-known/jwks.json") && method == "GET")
        return ok({{QStringLiteral("keys"), QJsonArray()}}); // tokens are signed with a shared secret
    if (m_path == QLatin1String("/local/outbox") && method == "GET")
        return outbox();
    // /verify stays open without a key, as on the hosted service (mail links reach it from
    // browsers); guessing there is stopped by the attempt and rate limits instead.
    if (m_path != QLatin1String("/verify")) {
        if (auto refusal = m_context.checkApiKey(m_request))
            return *refusal;
    }
    if (!m_db.ensureOpen())
        return unavailable();

    static const QRegularExpression factorPath(QStringLiteral("^/factors/([^/]+)(/challenge|/verify)?$"));
    const auto factor = factorPath.match(m_path);
    if (m_path == QLatin1String("/settings") && method == "GET")
        return settings();
    if (m_path == QLatin1String("/health") && method == "GET")
        return ok({{QStringLiteral("name"), QStringLiteral("auth")}, {QStringLiteral("description"), QStringLiteral("local auth server")}});
    m_factorId = factor.captured(1);
    if (method == "POST") {
        if (m_path == QLatin1String("/signup"))
            return withBody(&AuthHandler::signup);
        if (m_path == QLatin1String("/token"))
            return withBody(&AuthHandler::token);
        if (m_path == QLatin1String("/otp") || m_path == QLatin1String("/magiclink"))
            return withBody(&AuthHandler::otp);
        if (m_path == QLatin1String("/verify"))
            return withBody(&AuthHandler::verify);
        if (m_path == QLatin1String("/resend"))
            return withBody(&AuthHandler::resend);
        if (m_path == QLatin1String("/recover"))
            return withBody(&AuthHandler::recover);
        if (m_path == QLatin1String("/logout"))
            return logout();
        if (m_path == QLatin1String("/factors"))
            return withCaller(&AuthHandler::enrollFactor);
        if (factor.hasMatch() && factor.captured(2) == QLatin1String("/challenge"))
            return withCaller(&AuthHandler::challengeFactor, true);
        if (factor.hasMatch() && factor.captured(2) == QLatin1String("/verify"))
            return withCaller(&AuthHandler::verifyFactor, true);
    }
    if (m_path == QLatin1String("/user") && method == "GET")
        return withCaller(&AuthHandler::getUser);
    if (m_path == QLatin1String("/user") && method == "PUT")
        return withCaller(&AuthHandler::updateUser);
    if (factor.hasMatch() && factor.captured(2).isEmpty() && method == "DELETE")
        return withCaller(&AuthHandler::unenrollFactor, true);
    return error(404, QStringLiteral("not_found"), QStringLiteral("Not found"));
}

HttpResponse AuthHandler::settings()
{
    return ok({{QStringLiteral("external"), QJsonObject{{QStringLiteral("email"), true}, {QStringLiteral("google"), true},
                                                        {QStringLiteral("phone"), false}}},
               {QStringLiteral("disable_signup"), false},
               {QStringLiteral("mailer_autoconfirm"), false},
               {QStringLiteral("phone_autoconfirm"), false},
               {QStringLiteral("sms_provider"), QString()},
               {QStringLiteral("saml_enabled"), false}});
}

HttpResponse AuthHandler::signup(const QJsonObject &in)
{
    const QString email = normalEmail(in.value(QStringLiteral("email")));
    const QString password = in.value(QStringLiteral("password")).toString();
    if (!validEmail(email))
        return badEmail();
    if (password.isEmpty())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Signup requires a valid password"));
    if (password.toUtf8().size() > 72)
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Password cannot be longer than 72 characters"));
    if (password.size() < m_config.passwordMinLength)
        return weakPassword();
    const QJsonValue dataValue = in.value(QStringLiteral("data"));
    if (!dataValue.isUndefined() && !dataValue.isNull() && !dataValue.isObject())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("data must be an object"));
    const QJsonObject data = dataValue.toObject();

    PgError err;
    const auto existing = userByEmail(email, &err);
    if (!err.message.isEmpty())
        return failure(err);
    if (existing && existing->confirmed) {
        // Answer as for a new address, so sign-up does not reveal who has an account.
        const QString now = QDateTime::fromSecsSinceEpoch(m_context.now(), Qt::UTC).toString(Qt::ISODate);
        return ok({{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                   {QStringLiteral("aud"), QStringLiteral("authenticated")},
                   {QStringLiteral("role"), QString()},
                   {QStringLiteral("email"), email},
                   {QStringLiteral("phone"), QString()},
                   {QStringLiteral("confirmation_sent_at"), now},
                   {QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                                                                {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
                   {QStringLiteral("user_metadata"), QJsonObject()},
                   {QStringLiteral("identities"), QJsonArray()},
                   {QStringLiteral("created_at"), now},
                   {QStringLiteral("updated_at"), now},
                   {QStringLiteral("is_anonymous"), false}});
    }
    if (existing) {
        // Nobody has proven this mailbox yet, so no sign-up of it counts more than another: this
        // one is kept beside the earlier ones, and the confirmation decides (see
        // addSignupAttempt). The code goes out again.
        const int wait = waitBeforeMail(existing->id, "confirmation_sent_at", &err);
        if (wait < 0)
            return failure(err);
        if (wait > 0)
            return tooSoon(wait);
        const QJsonObject meta = emailUserMeta(existing->id, existing->email, data);
        if (!begin())
            return failure({});
        if (!addSignupAttempt(existing->id, password, meta, true, &err)
            || !sendCode(existing->id, existing->email, QStringLiteral("confirmation"), QStringLiteral("signup"), &err)) {
            rollback();
            return failure(err);
        }
        auto user = userJson(existing->id, &err);
        if (!user || !commit()) {
            rollback();
            return failure(err);
        }
        // The caller sees the data it gave, never that of another sign-up.
        user->insert(QStringLiteral("user_metadata"), meta);
        return ok(*user);
    }
    const QString userId = createEmailUser(email, password, data, &err);
    if (userId.isEmpty()) {
        if (err.sqlstate == QLatin1String("23505"))
            return tooSoon(m_config.emailFrequencySecs); // a concurrent sign-up of the same address
        return failure(err);
    }
    if (!sendCode(userId, email, QStringLiteral("confirmation"), QStringLiteral("signup"), &err))
        return failure(err);
    const auto user = userJson(userId, &err);
    return user ? ok(*user) : failure(err);
}

HttpResponse AuthHandler::token(const QJsonObject &in)
{
    const QString grant = query(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password"))
        return passwordGrant(in);
    if (grant == QLatin1String("refresh_token"))
        return refreshGrant(in);
    if (grant == QLatin1String("pkce"))
        return pkceGrant(in);
    return error(400, QStringLiteral("invalid_credentials"), QStringLiteral("unsupported_grant_type"));
}

HttpResponse AuthHandler::passwordGrant(const QJsonObject &in)
{
    const QString email = normalEmail(in.value(QStringLiteral("email")));
    const QString password = in.value(QStringLiteral("password")).toString();
    const HttpResponse invalid = error(400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
    if (email.isEmpty() || password.isEmpty())
        return invalid;
    const QString account = QStringLiteral("email:") + email;
    Guess attempt = guess(account);
    if (!attempt.allowed())
        return rateLimited();
    // The password is hashed whether or not the address has an account (against a stand-in hash
    // of the same cost), so the answer's timing does not tell which addresses exist. Before the
    // address is confirmed, the password of any of its sign-ups gets "not confirmed".
    const PgOutcome r = sql("select u.id, u.email_confirmed_at is not null, coalesce(u.banned_until > now(), false), "
                            "  (coalesce(u.encrypted_password, $3) = extensions.crypt($2, coalesce(u.encrypted_password, $3)) "
                            "   and u.encrypted_password is not null) "
                            "  or (u.email_confirmed_at is null and exists (select 1 from auth.signup_attempts s "
                            "      where s.user_id = u.id and s.encrypted_password = extensions.crypt($2, s.encrypted_password))) "
                            "from (select 1) one left join auth.users u on lower(u.email) = $1",
                            {email.toUtf8(), password.toUtf8(), QByteArray(kStandInPasswordHash)});
    if (!r.ok)
        return failure(r.error);
    if (r.result.rows() == 0 || r.result.value(0, 3) != "t") {
        attempt.failed();
        return invalid;
    }
    if (r.result.value(0, 2) == "t")
        return error(400, QStringLiteral("user_banned"), QStringLiteral("User is banned"));
    if (r.result.value(0, 1) != "t")
        return error(400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
    QJsonObject extra;
    if (password.size() < m_config.passwordMinLength) {
        extra.insert(QStringLiteral("weak_password"),
                     QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}},
                                 {QStringLiteral("message"), QStringLiteral("Password should be at least %1 characters.").arg(m_config.passwordMinLength)}});
    }
    return newSession(QString::fromUtf8(r.result.value(0, 0)), QStringLiteral("password"), extra);
}

HttpResponse AuthHandler::refreshGrant(const QJsonObject &in)
{
    const QByteArray presented = in.value(QStringLiteral("refresh_token")).toString().toUtf8();
    if (presented.isEmpty())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("refresh_token required"));
    const HttpResponse notFound = error(400, QStringLiteral("refresh_token_not_found"), QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    if (!begin())
        return failure({});
    const QByteArray hash = refreshTokenHash(presented);
    // The row lock serialises concurrent refreshes of the same token.
    const PgOutcome r = sql("select session_id, user_id, revoked, coalesce(extract(epoch from now() - revoked_at), 0)::int "
                            "from auth.refresh_tokens where token_hash = $1 for update",
                            {hash});
    if (!r.ok) {
        rollback();
        return failure(r.error);
    }
    if (r.result.rows() == 0) {
        rollback();
        return notFound;
    }
    const QString sessionId = QString::fromUtf8(r.result.value(0, 0));
    const QString userId = QString::fromUtf8(r.result.value(0, 1));
    const bool revoked = r.result.value(0, 2) == "t";
    if (revoked) {
        const int sinceRevoked = r.result.value(0, 3).toInt();
        if (sinceRevoked > m_config.refreshReuseSecs) {
            // A rotated token came back after the grace period: treat the chain as stolen.
            sql("delete from auth.sessions where id = $1::uuid", {sessionId.toUtf8()});
            commit();
            logLine(QStringLiteral("refresh token reuse: session %1 revoked").arg(sessionId));
            return error(400, QStringLiteral("refresh_token_already_used"), QStringLiteral("Invalid Refresh Token: Already Used"));
        }
    } else {
        const PgOutcome mark = sql("update auth.refresh_tokens set revoked = true, revoked_at = now() where token_hash = $1", {hash});
        if (!mark.ok) {
            rollback();
            return failure(mark.error);
        }
    }
    const PgOutcome banned = sql("select coalesce(banned_until > now(), false) from auth.users where id = $1::uuid", {userId.toUtf8()});
    if (!banned.ok || banned.result.rows() == 0) {
        rollback();
        return banned.ok ? notFound : failure(banned.error);
    }
    if (banned.result.value(0, 0) == "t") {
        rollback();
        return error(400, QStringLiteral("user_banned"), QStringLiteral("User is banned"));
    }
    PgError err;
    const QByteArray next = newRefreshToken(sessionId, userId, hash, &err);
    const PgOutcome touch = sql("update auth.sessions set updated_at = now() where id = $1::uuid", {sessionId.toUtf8()});
    if (next.isEmpty() || !touch.ok) {
        rollback();
        return failure(next.isEmpty() ? err : touch.error);
    }
    const auto answer = sessionAnswer(sessionId, userId, next, &err);
    if (!answer || !commit()) {
        rollback();
        return failure(err);
    }
    return ok(*answer);
}

HttpResponse AuthHandler::pkceGrant(const QJsonObject &in)
{
    const QString code = in.value(QStringLiteral("auth_code")).toString();
    const QString verifier = in.value(QStringLiteral("code_verifier")).toString();
    if (code.isEmpty() || verifier.isEmpty())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    const HttpResponse notFound = error(404, QStringLiteral("flow_state_not_found"), QStringLiteral("invalid flow state, no valid flow state found"));
    if (QUuid::fromString(code).isNull())
        return notFound;
    const PgOutcome r = sql("select user_id, code_challenge, code_challenge_method, authentication_method, "
                            "created_at < now() - make_interval(secs => $2) from auth.flow_state "
                            "where id = $1::uuid and user_id is not null",
                            {code.toUtf8(), QByteArray::number(kFlowStateLifetimeSecs)});
    if (!r.ok)
        return failure(r.error);
    if (r.result.rows() == 0)
        return notFound;
    if (r.result.value(0, 4) == "t") {
        sql("delete from auth.flow_state where id = $1::uuid", {code.toUtf8()});
        return error(422, QStringLiteral("flow_state_expired"), QStringLiteral("invalid flow state, flow state has expired"));
    }
    if (!pkceMatches(QString::fromUtf8(r.result.value(0, 2)), QString::fromUtf8(r.result.value(0, 1)), verifier))
        return error(400, QStringLiteral("bad_code_verifier"), QStringLiteral("code challenge does not match previously saved code verifier"));
    // Single use: only the request that deletes the flow gets the session.
    const PgOutcome consumed = sql("delete from auth.flow_state where id = $1::uuid returning id", {code.toUtf8()});
    if (!consumed.ok)
        return failure(consumed.error);
    if (consumed.result.rows() == 0)
        return notFound;
    return newSession(QString::fromUtf8(r.result.value(0, 0)), QString::fromUtf8(r.result.value(0, 3)));
}

HttpResponse AuthHandler::otp(const QJsonObject &in)
{
    if (in.contains(QStringLiteral("phone")) && !in.contains(QStringLiteral("email")))
        return error(422, QStringLiteral("phone_provider_disabled"), QStringLiteral("Unsupported phone provider"));
    const QString email = normalEmail(in.value(QStringLiteral("email")));
    if (!validEmail(email))
        return badEmail();
    const bool createUser = in.value(QStringLiteral("create_user")).toBool(true);
    PgError err;
    const auto existing = userByEmail(email, &err);
    if (!err.message.isEmpty())
        return failure(err);
    if (!existing) {
        if (!createUser)
            return error(422, QStringLiteral("otp_disabled"), QStringLiteral("Signups not allowed for otp"));
        const QString userId = createEmailUser(email, {}, in.value(QStringLiteral("data")).toObject(), &err);
        if (userId.isEmpty())
            return failure(err);
        if (!sendCode(userId, email, QStringLiteral("confirmation"), QStringLiteral("signup"), &err))
            return failure(err);
        return ok({});
    }
    const bool confirmed = existing->confirmed;
    return sendCodeWhenDue(existing->id, existing->email, confirmed ? QStringLiteral("recovery") : QStringLiteral("confirmation"),
                           confirmed ? QStringLiteral("magiclink") : QStringLiteral("signup"), !confirmed);
}

HttpResponse AuthHandler::verify(const QJsonObject &in)
{
    const QString type = in.value(QStringLiteral("type")).toString();
    const QString code = in.value(QStringLiteral("token")).toString().trimmed();
    const QString tokenHash = in.value(QStringLiteral("token_hash")).toString();
    static const QStringList emailTypes{QStringLiteral("signup"), QStringLiteral("email"), QStringLiteral("magiclink"),
                                        QStringLiteral("recovery"), QStringLiteral("invite"), QStringLiteral("email_change")};
    static const QStringList phoneTypes{QStringLiteral("sms"), QStringLiteral("phone_change")};
    if (!emailTypes.contains(type) && !phoneTypes.contains(type))
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported verification type"));
    if (code.isEmpty() && tokenHash.isEmpty())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Verify requires either a token or a token hash"));
    const HttpResponse expired = error(403, QStringLiteral("otp_expired"), QStringLiteral("Token has expired or is invalid"));
    // Only codes are issued here (no links, no phone), so a link hash or a phone never matches.
    if (code.isEmpty() || phoneTypes.contains(type))
        return expired;
    const QString email = normalEmail(in.value(QStringLiteral("email")));
    if (!validEmail(email))
        return badEmail(422);
    const QString account = QStringLiteral("email:") + email;
    Guess attempt = guess(account);
    if (!attempt.allowed())
        return rateLimited();
    PgError err;
    const auto user = userByEmail(email, &err);
    if (!err.message.isEmpty())
        return failure(err);
    if (!user) {
        attempt.failed();
        return expired;
    }
    if (user->banned)
        return error(403, QStringLiteral("user_banned"), QStringLiteral("User is banned"));
    QStringList kinds;
    if (type == QLatin1String("signup") || type == QLatin1String("invite"))
        kinds << QStringLiteral("confirmation");
    else if (type == QLatin1String("recovery") || type == QLatin1String("magiclink"))
        kinds << QStringLiteral("recovery");
    else if (type == QLatin1String("email"))
        kinds << QStringLiteral("confirmation") << QStringLiteral("recovery");
    QString matched;
    for (const QString &kind : kinds) {
        if (consumeCode(user->id, kind, code, &err)) {
            matched = kind;
            break;
        }
        if (!err.message.isEmpty())
            return failure(err);
    }
    if (matched.isEmpty()) {
        attempt.failed();
        return expired;
    }
    // Any code that reached the mailbox proves the address. The first proof decides what the
    // account holds: the password and data of its one sign-up, or, when several competed,
    // none of theirs (the standard keys only); the sign-ups go.
    const PgOutcome c = sql(
        "with a as (select count(*) as n, (array_agg(encrypted_password))[1] as pw, (array_agg(raw_user_meta_data))[1] as meta "
        "  from auth.signup_attempts where user_id = $1::uuid), "
        "u as (update auth.users set updated_at = now(), "
        "  encrypted_password = case when email_confirmed_at is not null or (select n from a) = 0 then encrypted_password "
        "    when (select n from a) = 1 then (select pw from a) end, "
        "  raw_user_meta_data = (select case when m ? 'email_verified' then m || '{\"email_verified\":true}' else m end "
        "    from (select case when email_confirmed_at is not null or (select n from a) = 0 then raw_user_meta_data "
        "      when (select n from a) = 1 then (select meta from a) "
        "      else jsonb_build_object('sub', id::text, 'email', email, 'email_verified', false, 'phone_verified', false) "
        "      end as m) meta), "
        "  email_confirmed_at = coalesce(email_confirmed_at, now()) "
        "  where id = $1::uuid returning id), "
        "d as (delete from auth.signup_attempts where user_id = (select id from u)) "
        "update auth.identities set identity_data = identity_data || '{\"email_verified\":true}', updated_at = now(), "
        "  last_sign_in_at = now() where user_id = (select id from u) and provider = 'email'",
        {user->id.toUtf8()});
    if (!c.ok)
        return failure(c.error);
    const QString method = type == QLatin1String("recovery") ? QStringLiteral("recovery")
                                                             : (matched == QLatin1String("recovery") ? QStringLiteral("magiclink")
                                                                                                      : QStringLiteral("otp"));
    return newSession(user->id, method);
}

HttpResponse AuthHandler::resend(const QJsonObject &in)
{
    const QString type = in.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("sms") || type == QLatin1String("phone_change"))
        return error(422, QStringLiteral("phone_provider_disabled"), QStringLiteral("Unsupported phone provider"));
    if (type != QLatin1String("signup") && type != QLatin1String("email_change"))
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Missing one of these types: signup, email_change, sms, phone_change"));
    const QString email = normalEmail(in.value(QStringLiteral("email")));
    if (!validEmail(email))
        return badEmail();
    if (type == QLatin1String("email_change"))
        return ok({}); // e-mail changes are never pending here
    PgError err;
    const auto user = userByEmail(email, &err);
    if (!err.message.isEmpty())
        return failure(err);
    if (!user || user->confirmed)
        return ok({}); // nothing to confirm; the answer does not tell which
    return sendCodeWhenDue(user->id, user->email, QStringLiteral("confirmation"), QStringLiteral("signup"));
}

HttpResponse AuthHandler::recover(const QJsonObject &in)
{
    const QString email = normalEmail(in.value(QStringLiteral("email")));
    if (!validEmail(email))
        return badEmail();
    PgError err;
    const auto user = userByEmail(email, &err);
    if (!err.message.isEmpty())
        return failure(err);
    if (!user)
        return ok({});
    return sendCodeWhenDue(user->id, user->email, QStringLiteral("recovery"), QStringLiteral("recovery"), !user->confirmed);
}

HttpResponse AuthHandler::getUser(const Caller &me, const QJsonObject &)
{
    PgError err;
    const auto user = userJson(me.userId, &err);
    if (!user)
        return err.message.isEmpty() ? error(404, QStringLiteral("user_not_found"), QStringLiteral("User from sub claim in JWT does not exist"))
                                     : failure(err);
    return ok(*user);
}

HttpResponse AuthHandler::updateUser(const Caller &me, const QJsonObject &in)
{
    PgError err;
    const auto current = userJson(me.userId, &err);
    if (!current)
        return err.message.isEmpty() ? error(404, QStringLiteral("user_not_found"), QStringLiteral("User from sub claim in JWT does not exist"))
                                     : failure(err);
    const QString newEmail = normalEmail(in.value(QStringLiteral("email")));
    if (!newEmail.isEmpty() && newEmail != current->value(QStringLiteral("email")).toString())
        return error(422, QStringLiteral("email_provider_disabled"), QStringLiteral("Changing the e-mail address is not offered by this server"));
    if (!in.value(QStringLiteral("phone")).toString().isEmpty())
        return error(422, QStringLiteral("phone_provider_disabled"), QStringLiteral("Unsupported phone provider"));
    const QJsonValue dataValue = in.value(QStringLiteral("data"));
    if (!dataValue.isUndefined() && !dataValue.isNull() && !dataValue.isObject())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("data must be an object"));
    const QJsonValue passwordValue = in.value(QStringLiteral("password"));
    const bool changePassword = passwordValue.isString();
    const QString password = passwordValue.toString();
    if (changePassword) {
        if (me.aal != QLatin1String("aal2") && hasVerifiedFactor(me.userId, &err))
            return error(401, QStringLiteral("insufficient_aal"), QStringLiteral("AAL2 session is required to update email or password when MFA is enabled."));
        if (!err.message.isEmpty())
            return failure(err);
        if (password.toUtf8().size() > 72)
            return error(400, QStringLiteral("validation_failed"), QStringLiteral("Password cannot be longer than 72 characters"));
        if (password.size() < m_config.passwordMinLength)
            return weakPassword();
        const PgOutcome same = sql("select encrypted_password is not null and encrypted_password = extensions.crypt($2, encrypted_password) "
                                   "from auth.users where id = $1::uuid",
                                   {me.userId.toUtf8(), password.toUtf8()});
        if (!same.ok)
            return failure(same.error);
        if (same.result.rows() && same.result.value(0, 0) == "t")
            return error(422, QStringLiteral("same_password"), QStringLiteral("New password should be different from the old password."));
    }
    if (!begin())
        return failure({});
    if (changePassword) {
        // A new password ends every other session of the user and their refresh tokens (as the
        // hosted auth server does): whoever held the old password or a stolen session is out.
        // Access tokens already handed out run to their expiry.
        const PgOutcome r = sql("with p as (update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 10)), "
                                "  updated_at = now() where id = $1::uuid returning id) "
                                "delete from auth.sessions where user_id = (select id from p) and id <> $3::uuid",
                                {me.userId.toUtf8(), password.toUtf8(), me.sessionId.toUtf8()});
        if (!r.ok) {
            rollback();
            return failure(r.error);
        }
    }
    if (dataValue.isObject()) {
        // Keys merge; a key set to null is removed.
        const PgOutcome r = sql("update auth.users set raw_user_meta_data = (raw_user_meta_data || $2::jsonb) "
                                "  - coalesce((select array_agg(key) from jsonb_each($2::jsonb) where value = 'null'::jsonb), '{}'), "
                                "updated_at = now() where id = $1::uuid",
                                {me.userId.toUtf8(), compact(dataValue.toObject())});
        if (!r.ok) {
            rollback();
            return failure(r.error);
        }
    }
    const auto user = userJson(me.userId, &err);
    if (!user || !commit()) {
        rollback();
        return failure(err);
    }
    return ok(*user);
}

HttpResponse AuthHandler::logout()
{
    const QString scope = query(QStringLiteral("scope")).isEmpty() ? QStringLiteral("global") : query(QStringLiteral("scope"));
    if (scope != QLatin1String("global") && scope != QLatin1String("local") && scope != QLatin1String("others"))
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    auto who = caller(true);
    if (auto *refusal = std::get_if<HttpResponse>(&who))
        return *refusal;
    const Caller &me = std::get<Caller>(who);
    PgOutcome r;
    if (scope == QLatin1String("global"))
        r = sql("delete from auth.sessions where user_id = $1::uuid", {me.userId.toUtf8()});
    else if (me.sessionId.isEmpty())
        return HttpResponse::empty(204);
    else if (scope == QLatin1String("local"))
        r = sql("delete from auth.sessions where id = $1::uuid", {me.sessionId.toUtf8()});
    else
        r = sql("delete from auth.sessions where user_id = $1::uuid and id <> $2::uuid", {me.userId.toUtf8(), me.sessionId.toUtf8()});
    if (!r.ok)
        return failure(r.error);
    return HttpResponse::empty(204);
}

HttpResponse AuthHandler::authorize()
{
    if (!m_db.ensureOpen())
        return unavailable();
    const QString provider = query(QStringLiteral("provider"));
    if (provider.isEmpty())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported provider: missing provider"));
    if (provider != QLatin1String("google"))
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported provider: provider is not enabled"));
    QString redirectTo = query(QStringLiteral("redirect_to"));
    if (redirectTo.isEmpty() || !isAllowedRedirect(redirectTo, m_config.siteUrl))
        redirectTo = m_config.siteUrl;
    const QString challenge = query(QStringLiteral("code_challenge"));
    QString method = query(QStringLiteral("code_challenge_method")).toLower();
    static const QRegularExpression challengeChars(QStringLiteral("^[a-zA-Z._~0-9-]{43,128}$"));
    if (!challenge.isEmpty() || !method.isEmpty()) {
        if (!challengeChars.match(challenge).hasMatch() || (method != QLatin1String("s256") && method != QLatin1String("plain")))
            return error(400, QStringLiteral("validation_failed"), QStringLiteral("PKCE flow requires code_challenge_method and a code_challenge of 43 to 128 characters"));
    }
    // Flows nobody finished are of no use after their lifetime.
    sql("delete from auth.flow_state where created_at < now() - interval '1 hour'");
    // An empty challenge marks the implicit flow: the callback then hands out tokens directly.
    const PgOutcome r = sql("insert into auth.flow_state (code_challenge, code_challenge_method, provider, authentication_method, redirect_to) "
                            "values ($1, $2, 'google', 'oauth', $3) returning id",
                            {challenge.toUtf8(), (method.isEmpty() ? QStringLiteral("plain") : method).toUtf8(), redirectTo.toUtf8()});
    if (!r.ok)
        return failure(r.error);
    return redirect(QStringLiteral("/auth/v1/local/google/consent?state=") + QString::fromUtf8(r.result.value(0, 0)));
}

HttpResponse AuthHandler::consentPage()
{
    const QString state = query(QStringLiteral("state"));
    if (QUuid::fromString(state).isNull())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("OAuth state parameter missing or invalid"));
    QByteArray html =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in with Google (local)</title></head>"
        "<body><h1>Sign in with Google</h1><p>Local stand-in for the Google account chooser. Choose an account:</p>";
    for (const GoogleIdentity &who : googleIdentities()) {
        html += "<form method=\"get\" action=\"/auth/v1/callback\"><input type=\"hidden\" name=\"state\" value=\""
                + state.toHtmlEscaped().toUtf8() + "\"><input type=\"hidden\" name=\"login_hint\" value=\""
                + who.email.toHtmlEscaped().toUtf8() + "\"><button type=\"submit\" name=\"code\" value=\"consent\">Sign in as "
                + who.name.toHtmlEscaped().toUtf8() + " &lt;" + who.email.toHtmlEscaped().toUtf8() + "&gt;</button></form>";
    }
    html += "<form method=\"get\" action=\"/auth/v1/callback\"><input type=\"hidden\" name=\"state\" value=\""
            + state.toHtmlEscaped().toUtf8()
            + "\"><input type=\"hidden\" name=\"error\" value=\"access_denied\"><button type=\"submit\">Cancel</button></form></body></html>";
    HttpResponse response = HttpResponse::empty(200);
    response.contentType = "text/html; charset=utf-8";
    response.addHeader("Cache-Control", "no-store");
    response.body = html;
    return response;
}

HttpResponse AuthHandler::callback()
{
    if (!m_db.ensureOpen())
        return unavailable();
    const QString state = query(QStringLiteral("state"));
    if (QUuid::fromString(state).isNull())
        return error(400, QStringLiteral("validation_failed"), QStringLiteral("OAuth state parameter missing or invalid"));
    const PgOutcome f = sql("select redirect_to, code_challenge, created_at < now() - make_interval(secs => $2) "
                            "from auth.flow_state where id = $1::uuid and user_id is null",
                            {state.toUtf8(), QByteArray::number(kFlowStateLifetimeSecs)});
    if (!f.ok)
        return failure(f.error);
    if (f.result.rows() == 0)
        return error(404, QStringLiteral("flow_state_not_found"), QStringLiteral("OAuth state not found or already used"));
    const QString redirectTo = QString::fromUtf8(f.result.value(0, 0));
    const bool pkce = !f.result.value(0, 1).isEmpty();
    auto fail = [&](const QString &code, const QString &description) {
        sql("delete from auth.flow_state where id = $1::uuid", {state.toUtf8()});
        const QList<QPair<QString, QString>> items{{QStringLiteral("error"), code},
                                                   {QStringLiteral("error_code"), code == QLatin1String("access_denied") ? QStringLiteral("access_denied") : QStringLiteral("unexpected_failure")},
                                                   {QStringLiteral("error_description"), description}};
        return redirect(redirectWith(redirectTo, items, !pkce));
    };
    if (f.result.value(0, 2) == "t")
        return fail(QStringLiteral("server_error"), QStringLiteral("OAuth state has expired"));
    if (!query(QStringLiteral("error")).isEmpty())
        return fail(QStringLiteral("access_denied"), QStringLiteral("The user cancelled the sign-in"));
    const QString email = query(QStringLiteral("login_hint")).trimmed().toLower();
    std::optional<GoogleIdentity> chosen;
    for (const GoogleIdentity &who : googleIdentities()) {
        if (who.email == email)
            chosen = who;
    }
    if (!chosen)
        return fail(QStringLiteral("access_denied"), QStringLiteral("Unknown Google account"));

    // A stable provider subject per address, like Google's numeric account ids.
    const QByteArray digest = QCryptographicHash::hash(chosen->email.toUtf8(), QCryptographicHash::Sha256);
    QString subject = QStringLiteral("1");
    for (int i = 0; i < 10; ++i)
        subject += QString::number(quint8(digest[i]) % 100).rightJustified(2, QLatin1Char('0'));
    const QJsonObject identityData{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                                   {QStringLiteral("sub"), subject},
                                   {QStringLiteral("provider_id"), subject},
                                   {QStringLiteral("email"), chosen->email},
                                   {QStringLiteral("email_verified"), true},
                                   {QStringLiteral("phone_verified"), false},
                                   {QStringLiteral("name"), chosen->name},
                                   {QStringLiteral("full_name"), chosen->name}};
    if (!begin())
        return failure({});
    // The Google identity, else the account whose address was confirmed, else a new account.
    // The hosted service links automatically only to a verified address and removes the
    // unconfirmed identities of the account it links to; an account nobody confirmed has nothing
    // but those, so it gives way to the identity's owner whole (password, data, pending codes),
    // and nothing of whoever signed the address up survives.
    const PgOutcome found = sql("select coalesce((select user_id from auth.identities where provider = 'google' and provider_id = $1), "
                                "(select id from auth.users where lower(email) = $2 and email_confirmed_at is not null))",
                                {subject.toUtf8(), chosen->email.toUtf8()});
    if (!found.ok) {
        rollback();
        return failure(found.error);
    }
    QString userId = QString::fromUtf8(found.result.value(0, 0));
    if (userId.isEmpty()) {
        const PgOutcome unclaimed = sql("delete from auth.users where lower(email) = $1 and email_confirmed_at is null",
                                        {chosen->email.toUtf8()});
        if (!unclaimed.ok) {
            rollback();
            return failure(unclaimed.error);
        }
    }
    PgOutcome w;
    if (userId.isEmpty()) {
        userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        w = sql("insert into auth.users (id, email, email_confirmed_at, raw_app_meta_data, raw_user_meta_data) "
                "values ($1::uuid, $2, now(), '{\"provider\":\"google\",\"providers\":[\"google\"]}', $3::jsonb)",
                {userId.toUtf8(), chosen->email.toUtf8(), compact(identityData)});
    } else {
        w = sql("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now(), "
                "raw_app_meta_data = jsonb_set(raw_app_meta_data, '{providers}', "
                "  (select to_jsonb(array(select distinct p from jsonb_array_elements_text(coalesce(raw_app_meta_data -> 'providers', '[]') || '[\"google\"]') p order by p)))) "
                "where id = $1::uuid",
                {userId.toUtf8()});
    }
    const PgOutcome i = sql("insert into auth.identities (provider_id, user_id, provider, identity_data, last_sign_in_at) "
                            "values ($1, $2::uuid, 'google', $3::jsonb, now()) "
                            "on conflict (provider, provider_id) do update set identity_data = excluded.identity_data, "
                            "last_sign_in_at = now(), updated_at = now()",
                            {subject.toUtf8(), userId.toUtf8(), compact(identityData)});
    if (!w.ok || !i.ok) {
        rollback();
        return failure(w.ok ? i.error : w.error);
    }
    if (pkce) {
        const PgOutcome u = sql("update auth.flow_state set user_id = $2::uuid, authenticated_at = now() where id = $1::uuid",
                                {state.toUtf8(), userId.toUtf8()});
        if (!u.ok || !commit()) {
            rollback();
            return failure(u.error);
        }
        return redirect(redirectWith(redirectTo, {{QStringLiteral("code"), state}}, false));
    }
    sql("delete from auth.flow_state where id = $1::uuid", {state.toUtf8()});
    if (!commit()) {
        rollback();
        return failure({});
    }
    const HttpResponse session = newSession(userId, QStringLiteral("oauth"));
    if (session.status != 200)
        return session;
    const QJsonObject s = parseObject(session.body);
    return redirect(redirectWith(redirectTo,
                                 {{QStringLiteral("access_token"), s.value(QStringLiteral("access_token")).toString()},
                                  {QStringLiteral("expires_at"), QString::number(s.value(QStringLiteral("expires_at")).toInteger())},
                                  {QStringLiteral("expires_in"), QString::number(s.value(QStringLiteral("expires_in")).toInteger())},
                                  {QStringLiteral("refresh_token"), s.value(QStringLiteral("refresh_token")).toString()},
                                  {QStringLiteral("token_type"), QStringLiteral("bearer")}},
                                 true));
}

HttpResponse AuthHandler::enrollFactor(const Caller &me, const QJsonObject &in)
{
    const QString type = in.value(QStringLiteral("factor_type")).toString();
    if (type != QLatin1String("totp"))
        return error(422, QStringLiteral("mfa_factor_type_not_supported"), QStringLiteral("Factor type %1 is not enabled").arg(type));
    PgError err;
    if (me.aal != QLatin1String("aal2") && hasVerifiedFactor(me.userId, &err))
        return error(403, QStringLiteral("insufficient_aal"), QStringLiteral("AAL2 required to enroll a new factor"));
    if (!err.message.isEmpty())
        return failure(err);
    const QString friendlyName = in.value(QStringLiteral("friendly_name")).toString();
    QString issuer = in.value(QStringLiteral("issuer")).toString();
    if (issuer.isEmpty())
        issuer = QUrl(m_config.siteUrl).host();
    const auto user = userJson(me.userId, &err);
    if (!user)
        return failure(err);
    const QString account = user->value(QStringLiteral("email")).toString();

    // Abandoned enrolments older than a day make room; verified factors stay.
    sql("delete from auth.mfa_factors where user_id = $1::uuid and status = 'unverified' and created_at < now() - interval '1 day'",
        {me.userId.toUtf8()});
    const PgOutcome counts = sql("select count(*), count(*) filter (where friendly_name = $2 and $2 <> '') "
                                 "from auth.mfa_factors where user_id = $1::uuid",
                                 {me.userId.toUtf8(), friendlyName.toUtf8()});
    if (!counts.ok)
        return failure(counts.error);
    if (counts.result.value(0, 1).toInt() > 0)
        return error(422, QStringLiteral("mfa_factor_name_conflict"),
                     QStringLiteral("A factor with the friendly name \"%1\" for this user already exists").arg(friendlyName));
    if (counts.result.value(0, 0).toInt() >= kMaxFactors)
        return error(422, QStringLiteral("too_many_enrolled_mfa_factors"), QStringLiteral("Maximum number of verified factors reached, unenroll to continue"));

    const QByteArray secret = randomBytes(20);
    const QString secretText = base32Encode(secret);
    const PgOutcome r = sql("insert into auth.mfa_factors (user_id, friendly_name, factor_type, secret) "
                            "values ($1::uuid, nullif($2, ''), 'totp', extensions.pgp_sym_encrypt($3, $4)) returning id",
                            {me.userId.toUtf8(), friendlyName.toUtf8(), secretText.toUtf8(), m_config.encryptionKey});
    if (!r.ok) {
        if (r.error.sqlstate == QLatin1String("23505"))
            return error(422, QStringLiteral("mfa_factor_name_conflict"),
                         QStringLiteral("A factor with the friendly name \"%1\" for this user already exists").arg(friendlyName));
        return failure(r.error);
    }
    const QString uri = otpauthUri(issuer, account, secretText);
    return ok({{QStringLiteral("id"), QString::fromUtf8(r.result.value(0, 0))},
               {QStringLiteral("type"), QStringLiteral("totp")},
               {QStringLiteral("friendly_name"), friendlyName},
               {QStringLiteral("totp"), QJsonObject{{QStringLiteral("qr_code"), QString::fromUtf8(qrCodeSvg(uri.toUtf8()))},
                                                    {QStringLiteral("secret"), secretText},
                                                    {QStringLiteral("uri"), uri}}}});
}

HttpResponse AuthHandler::challengeFactor(const Caller &me, const QJsonObject &)
{
    const PgOutcome r = sql("with f as (update auth.mfa_factors set last_challenged_at = now() "
                            "  where id = $1::uuid and user_id = $2::uuid returning id) "
                            "insert into auth.mfa_challenges (factor_id, ip_address) select id, $3 from f "
                            "returning id, extract(epoch from created_at)::bigint",
                            {m_factorId.toUtf8(), me.userId.toUtf8(), m_request.remoteAddress.toUtf8()});
    if (!r.ok)
        return failure(r.error);
    if (r.result.rows() == 0)
        return error(404, QStringLiteral("mfa_factor_not_found"), QStringLiteral("Factor not found"));
    return ok({{QStringLiteral("id"), QString::fromUtf8(r.result.value(0, 0))},
               {QStringLiteral("type"), QStringLiteral("totp")},
               {QStringLiteral("expires_at"), r.result.value(0, 1).toLongLong() + kChallengeLifetimeSecs}});
}

HttpResponse AuthHandler::verifyFactor(const Caller &me, const QJsonObject &in)
{
    const QString challengeId = in.value(QStringLiteral("challenge_id")).toString();
    const QString code = in.value(QStringLiteral("code")).toString().trimmed();
    const QString account = QStringLiteral("factor:") + m_factorId;
    Guess attempt = guess(account);
    if (!attempt.allowed())
        return rateLimited();
    const PgOutcome f = sql("select extensions.pgp_sym_decrypt(secret, $3) from auth.mfa_factors where id = $1::uuid and user_id = $2::uuid",
                            {m_factorId.toUtf8(), me.userId.toUtf8(), m_config.encryptionKey});
    if (!f.ok)
        return failure(f.error);
    if (f.result.rows() == 0)
        return error(404, QStringLiteral("mfa_factor_not_found"), QStringLiteral("Factor not found"));
    const PgOutcome c = QUuid::fromString(challengeId).isNull()
                            ? PgOutcome{true, {}, {}}
                            : sql("select ip_address, verified_at is not null, created_at < now() - make_interval(secs => $3) "
                                  "from auth.mfa_challenges where id = $1::uuid and factor_id = $2::uuid",
                                  {challengeId.toUtf8(), m_factorId.toUtf8(), QByteArray::number(kChallengeLifetimeSecs)});
    if (!c.ok)
        return failure(c.error);
    if (c.result.rows() == 0)
        return error(422, QStringLiteral("mfa_factor_not_found"), QStringLiteral("MFA factor with the provided challenge ID not found"));
    if (c.result.value(0, 2) == "t") {
        sql("delete from auth.mfa_challenges where id = $1::uuid", {challengeId.toUtf8()});
        return error(422, QStringLiteral("mfa_challenge_expired"), QStringLiteral("MFA challenge %1 has expired, verify against another challenge or create a new challenge.").arg(challengeId));
    }
    if (c.result.value(0, 1) == "t" || QString::fromUtf8(c.result.value(0, 0)) != m_request.remoteAddress)
        return error(422, QStringLiteral("mfa_ip_address_mismatch"), QStringLiteral("Challenge and verify IP addresses mismatch."));
    const auto secret = base32Decode(QString::fromUtf8(f.result.value(0, 0)));
    const auto step = secret ? totpMatchingStep(*secret, code, m_context.now()) : std::nullopt;
    // A code is good once (RFC 6238 §5.2): the factor takes only steps later than the last it took,
    // in one statement, so a replay racing the first use loses too.
    const PgOutcome used = step ? sql("update auth.mfa_factors set last_used_step = $2 where id = $1::uuid "
                                      "and (last_used_step is null or last_used_step < $2) returning id",
                                      {m_factorId.toUtf8(), QByteArray::number(*step)})
                                : PgOutcome{true, {}, {}};
    if (!used.ok)
        return failure(used.error);
    if (!step || used.result.rows() == 0) {
        // Wrong tries use the challenge up: after a few it is gone and a new one is needed.
        attempt.failed();
        const PgOutcome counted = sql("update auth.mfa_challenges set failed_attempts = failed_attempts + 1 "
                                      "where id = $1::uuid returning failed_attempts",
                                      {challengeId.toUtf8()});
        if (counted.ok && counted.result.rows() && counted.result.value(0, 0).toInt() >= m_config.maxCodeAttempts)
            sql("delete from auth.mfa_challenges where id = $1::uuid", {challengeId.toUtf8()});
        return error(422, QStringLiteral("mfa_verification_failed"), QStringLiteral("Invalid TOTP code entered"));
    }

    if (!begin())
        return failure({});
    const QJsonObject entry{{QStringLiteral("method"), QStringLiteral("totp")}, {QStringLiteral("timestamp"), m_context.now()}};
    const PgOutcome steps[] = {
        sql("update auth.mfa_challenges set verified_at = now() where id = $1::uuid", {challengeId.toUtf8()}),
        sql("update auth.mfa_factors set status = 'verified', updated_at = now() where id = $1::uuid", {m_factorId.toUtf8()}),
        sql("update auth.sessions set aal = 'aal2', updated_at = now(), "
            "amr = (select coalesce(jsonb_agg(e), '[]') from jsonb_array_elements(amr) e where e ->> 'method' <> 'totp') || $2::jsonb "
            "where id = $1::uuid",
            {me.sessionId.toUtf8(), "[" + compact(entry) + "]"}),
        // The raised session starts a fresh refresh chain; the earlier tokens stop working.
        sql("update auth.refresh_tokens set revoked = true, revoked_at = now() - interval '1 day' "
            "where session_id = $1::uuid and not revoked",
            {me.sessionId.toUtf8()}),
    };
    for (const PgOutcome &step : steps) {
        if (!step.ok) {
            rollback();
            return failure(step.error);
        }
    }
    PgError err;
    const QByteArray refresh = newRefreshToken(me.sessionId, me.userId, {}, &err);
    const auto answer = refresh.isEmpty() ? std::nullopt : sessionAnswer(me.sessionId, me.userId, refresh, &err);
    if (!answer || !commit()) {
        rollback();
        return failure(err);
    }
    return ok(*answer);
}

HttpResponse AuthHandler::unenrollFactor(const Caller &me, const QJsonObject &)
{
    const PgOutcome f = sql("select status from auth.mfa_factors where id = $1::uuid and user_id = $2::uuid",
                            {m_factorId.toUtf8(), me.userId.toUtf8()});
    if (!f.ok)
        return failure(f.error);
    if (f.result.rows() == 0)
        return error(404, QStringLiteral("mfa_factor_not_found"), QStringLiteral("Factor not found"));
    if (f.result.value(0, 0) == "verified" && me.aal != QLatin1String("aal2"))
        return error(422, QStringLiteral("insufficient_aal"), QStringLiteral("AAL2 required to unenroll verified factor"));
    const PgOutcome d = sql("delete from auth.mfa_factors where id = $1::uuid", {m_factorId.toUtf8()});
    if (!d.ok)
        return failure(d.error);
    return ok({{QStringLiteral("id"), m_factorId}});
}

HttpResponse AuthHandler::outbox()
{
    // For tests and the demo on this machine only, and only with the service key.
    if (!isLoopbackHost(m_request.remoteAddress))
        return error(403, QStringLiteral("no_authorization"), QStringLiteral("The outbox is only served to this machine"));
    QByteArray key = m_request.header("apikey");
    const QByteArray authorization = m_request.header("authorization");
    if (key.isEmpty() && authorization.left(7).toLower() == "bearer ")
        key = authorization.mid(7).trimmed();
    if (key.isEmpty() || key != m_config.serviceKey)
        return error(401, QStringLiteral("no_authorization"), QStringLiteral("The outbox requires the service key"));
    if (!m_db.ensureOpen())
        return unavailable();
    const QString email = query(QStringLiteral("email")).trimmed().toLower();
    const QString kind = query(QStringLiteral("kind"));
    const PgOutcome r = sql("select email, kind, extensions.pgp_sym_decrypt(code, $3), auth.wire_time(created_at), user_id "
                            "from auth.mail_outbox where lower(email) = $1 and ($2 = '' or kind = $2) order by id desc limit 1",
                            {email.toUtf8(), kind.toUtf8(), m_config.encryptionKey});
    if (!r.ok)
        return failure(r.error);
    if (r.result.rows() == 0)
        return error(404, QStringLiteral("not_found"), QStringLiteral("No mail for this address"));
    return ok({{QStringLiteral("email"), QString::fromUtf8(r.result.value(0, 0))},
               {QStringLiteral("kind"), QString::fromUtf8(r.result.value(0, 1))},
               {QStringLiteral("code"), QString::fromUtf8(r.result.value(0, 2))},
               {QStringLiteral("created_at"), QString::fromUtf8(r.result.value(0, 3))},
               {QStringLiteral("user_id"), QString::fromUtf8(r.result.value(0, 4))}});
}

} // namespace

QByteArray refreshTokenHash(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

bool pkceMatches(const QString &method, const QString &challenge, const QString &verifier)
{
    static const QRegularExpression verifierChars(QStringLiteral("^[a-zA-Z._~0-9-]{43,128}$"));
    if (!verifierChars.match(verifier).hasMatch() || challenge.isEmpty())
        return false;
    QByteArray expected;
    if (method.compare(QLatin1String("s256"), Qt::CaseInsensitive) == 0)
        expected = base64UrlEncode(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
    else if (method.compare(QLatin1String("plain"), Qt::CaseInsensitive) == 0)
        expected = verifier.toLatin1();
    else
        return false;
    const QByteArray given = challenge.toLatin1();
    if (given.size() != expected.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

bool isAllowedRedirect(const QString &url, const QString &siteUrl)
{
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || !target.userInfo().isEmpty())
        return false;
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (isLoopbackHost(target.host()))
        return true;
    const QUrl site(siteUrl);
    return site.isValid() && scheme == site.scheme().toLower() && target.host().toLower() == site.host().toLower()
           && target.port(scheme == QLatin1String("https") ? 443 : 80) == site.port(scheme == QLatin1String("https") ? 443 : 80);
}

namespace {

bool isHealthCheck(const HttpRequest &request)
{
    return request.method == "GET" && request.path == QLatin1String("/auth/v1/health");
}

} // namespace

bool AuthService::usesDatabase(const HttpRequest &request) const
{
    return !isHealthCheck(request);
}

HttpResponse AuthService::handle(const HttpRequest &request, GatewayContext &context)
{
    // The health check says whether the gateway answers; it never waits on the database.
    if (isHealthCheck(request)) {
        if (auto refusal = context.checkApiKey(request))
            return *refusal;
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("auth")},
                                                   {QStringLiteral("description"), QStringLiteral("local auth server")}});
    }
    AuthHandler handler(request, context);
    HttpResponse response = handler.route();
    response.delayMs = handler.answerDelaySecs() * 1000;
    if (!request.header("x-supabase-api-version").isEmpty())
        response.addHeader("X-Supabase-Api-Version", "2024-01-01");
    return response;
}

} // namespace gateway
