#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

/** The claims of a JWT, read without checking its signature; empty when it cannot be decoded. */
[[nodiscard]] QJsonObject decodeJwtClaims(const QString &token);

/** A second factor as the user object lists it. */
struct AuthFactor
{
    QString id;
    QString factorType;   ///< "totp", "phone", "webauthn"
    QString status;       ///< "verified" or "unverified"
    QString friendlyName;

    [[nodiscard]] bool isVerified() const { return status == u"verified"; }
    [[nodiscard]] static AuthFactor fromJson(const QJsonObject &o);
};

/** The user object of the auth server, kept whole; accessors read the fields the app uses. */
struct AuthUser
{
    QJsonObject json;

    [[nodiscard]] QString id() const { return json.value(u"id").toString(); }
    [[nodiscard]] QString email() const { return json.value(u"email").toString(); }
    [[nodiscard]] QJsonObject userMetadata() const { return json.value(u"user_metadata").toObject(); }
    /** Present and empty for the disguised answer to a sign-up of an already registered address. */
    [[nodiscard]] std::optional<QJsonArray> identities() const;
    [[nodiscard]] QList<AuthFactor> factors() const;
};

/** A signed-in session: the server's answer as stored, with expires_at always filled in. */
struct AuthSession
{
    QJsonObject json;

    [[nodiscard]] QString accessToken() const { return json.value(u"access_token").toString(); }
    [[nodiscard]] QString refreshToken() const { return json.value(u"refresh_token").toString(); }
    [[nodiscard]] QString tokenType() const { return json.value(u"token_type").toString(); }
    /** Unix seconds. */
    [[nodiscard]] qint64 expiresAt() const { return json.value(u"expires_at").toInteger(); }
    [[nodiscard]] qint64 expiresIn() const { return json.value(u"expires_in").toInteger(); }
    [[nodiscard]] AuthUser user() const { return {json.value(u"user").toObject()}; }
    [[nodiscard]] QJsonObject claims() const { return decodeJwtClaims(accessToken()); }
    /** The access token's "aal" claim, or empty. */
    [[nodiscard]] QString aal() const { return claims().value(u"aal").toString(); }

    /** The text handed to the session storage. */
    [[nodiscard]] QString toStoredText() const;
    /** A stored text counts only with access_token, refresh_token and expires_at. */
    [[nodiscard]] static std::optional<AuthSession> fromStoredText(const QString &text);
    /**
     * A server answer counts as a session with access_token, refresh_token and expires_in;
     * expires_at is computed from nowSecs when the server left it out.
     */
    [[nodiscard]] static std::optional<AuthSession> fromServer(const QJsonObject &answer,
                                                               qint64 nowSecs);
};

/** The answer of a sign-up or code check: a session, or only the user when none was issued. */
struct AuthResponse
{
    std::optional<AuthSession> session;
    std::optional<AuthUser> user;
};

enum class AuthChangeEvent {
    InitialSession,
    SignedIn,
    SignedOut,
    TokenRefreshed,
    UserUpdated,
    PasswordRecovery,
    MfaChallengeVerified,
};

struct AuthState
{
    AuthChangeEvent event = AuthChangeEvent::InitialSession;
    std::optional<AuthSession> session;
};

/** The session's current assurance level and the level the user's factors allow. */
struct AuthAssuranceLevels
{
    QString current; ///< "aal1", "aal2", or empty without a session
    QString next;
};

enum class OtpType { Signup, Email, Magiclink, Recovery, Invite, EmailChange };
[[nodiscard]] QString otpTypeKey(OtpType type);

enum class SignOutScope { Global, Local, Others };

struct TotpEnrollment
{
    QString id;
    QString friendlyName;
    QString qrCode; ///< raw SVG markup
    QString secret; ///< base32
    QString uri;    ///< otpauth:// address
};

struct MfaChallenge
{
    QString id;
    QString type;
    qint64 expiresAt = 0;
};
