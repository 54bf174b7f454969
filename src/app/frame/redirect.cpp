#include "redirect.h"

#include "email_verification.h"

#include <QJsonObject>

namespace Redirect {

namespace {
QString loginPath() { return QStringLiteral("/login"); }
QString verifyPath() { return QStringLiteral("/verify-email"); }
QString mfaPath() { return QStringLiteral("/mfa"); }
QString aal2() { return QStringLiteral("aal2"); }
} // namespace

bool codePending(const AuthSnapshot &auth)
{
    return auth.signedIn && needsRegistrationEmailCode(auth.accessToken.value_or(QString()));
}

bool needsPolicy(const AuthSnapshot &auth) { return auth.signedIn && !codePending(auth); }

bool secondFactorRequired(bool hasFactor, const PolicyAnswer &policy)
{
    if (hasFactor)
        return true;
    if (policy.failed || !policy.value.isObject())
        return false;
    const QJsonValue required = policy.value.toObject().value(QLatin1String("required"));
    return required.isBool() && required.toBool();
}

RedirectDecision decide(const RedirectInput &input)
{
    const QString path = input.target.path().isEmpty() ? QStringLiteral("/") : input.target.path();
    const AuthSnapshot &auth = input.auth;

    if (auth.signedIn && codePending(auth)) {
        if (path == verifyPath())
            return {};
        return {verifyPath()};
    }

    if (!auth.signedIn) {
        const bool carriesRequest = path == verifyPath() && EmailCodeRequest::fromExtra(input.extra);
        if (path != loginPath() && !carriesRequest)
            return {loginPath()};
        return {};
    }

    // Leaving now would drop the new password on the floor and leave the user with the old one.
    if (auth.passwordResetPending && path == verifyPath())
        return {};

    const bool hasFactor = auth.nextLevel == aal2();
    const PolicyAnswer policy = input.policy.value_or(PolicyAnswer::failure());
    if (secondFactorRequired(hasFactor, policy) && auth.currentLevel != aal2()) {
        if (path == mfaPath())
            return {};
        return {mfaPath()};
    }

    if (path == loginPath() || path == verifyPath())
        return {QStringLiteral("/")};

    if (!input.restoreDone) {
        RedirectDecision decision{std::nullopt, true};
        if (path == u"/" && input.target.query().isEmpty() && input.lastViewLocation) {
            const std::optional<QString> last = input.lastViewLocation(auth.userId);
            if (last && *last != u"/" && last->startsWith(u"/?"))
                decision.location = *last;
        }
        return decision;
    }
    return {};
}

} // namespace Redirect
