#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

/** What the redirect needs to know of the sign-in state at one moment. */
struct AuthSnapshot
{
    /** Whether the backend client holds a current session. */
    bool signedIn = false;
    /** The session's access token; none without a session. */
    std::optional<QString> accessToken;
    QString userId;
    /** The session's assurance level ("aal1", "aal2"). */
    QString currentLevel;
    /** "aal2" when the user has a verified second factor, else the current level. */
    QString nextLevel;
    /**
     * A password reset on the code screen has verified its code and not yet saved the new
     * password: the screen must stay until it has.
     */
    bool passwordResetPending = false;
};

/** The outcome of one "mfa_policy" call; a time-out is a failure. */
struct PolicyAnswer
{
    bool failed = false;
    QJsonValue value;

    [[nodiscard]] static PolicyAnswer failure() { return {true, {}}; }
    [[nodiscard]] static PolicyAnswer answer(const QJsonValue &value) { return {false, value}; }
};

struct RedirectInput
{
    /** The target location: its path and query. */
    QUrl target;
    /** The navigation's extra object. */
    QVariant extra;
    AuthSnapshot auth;
    /** The policy call's outcome; needed exactly when redirectNeedsPolicy() holds. */
    std::optional<PolicyAnswer> policy;
    /** Whether the last map view has already been considered in this process. */
    bool restoreDone = false;
    /** The stored last map view's location text of a user, or none. */
    std::function<std::optional<QString>(const QString &userId)> lastViewLocation;
};

struct RedirectDecision
{
    /** The location to go to instead; none lets the navigation proceed. */
    std::optional<QString> location;
    /** Whether the restore flag must now be set. */
    bool markRestored = false;

    friend bool operator==(const RedirectDecision &, const RedirectDecision &) = default;
};

namespace Redirect {

/** Whether a signed-in user's registration code is still pending. */
[[nodiscard]] bool codePending(const AuthSnapshot &auth);
/** Whether evaluating the redirect for this state needs an answer of "mfa_policy". */
[[nodiscard]] bool needsPolicy(const AuthSnapshot &auth);
/** Whether the second factor is required, given whether the user has one and the policy's outcome. */
[[nodiscard]] bool secondFactorRequired(bool hasFactor, const PolicyAnswer &policy);
/** Decides where a navigation ends up; pure, so it can be checked case by case. */
[[nodiscard]] RedirectDecision decide(const RedirectInput &input);

} // namespace Redirect
