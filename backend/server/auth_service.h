#pragma once

#include "service.h"

namespace gateway {

// The auth API (/auth/v1): e-mail and password accounts confirmed by six-digit codes, sessions
// with rotating refresh tokens, PKCE code exchange, the local stand-in for Google sign-in, TOTP
// second factors, and the loopback mail outbox that tests and the demo read codes from.
class AuthService final : public Service {
public:
    QString prefix() const override { return QStringLiteral("/auth/v1"); }
    HttpResponse handle(const HttpRequest &request, GatewayContext &context) override;
    bool usesDatabase(const HttpRequest &request) const override;
};

// The digest of a refresh token as it is stored.
QByteArray refreshTokenHash(const QByteArray &token);
// PKCE: does `verifier` answer `challenge` under `method` ("s256" or "plain")?
bool pkceMatches(const QString &method, const QString &challenge, const QString &verifier);
// Whether the auth server may send a browser to `url`: loopback addresses (any port) and the
// site address are allowed.
bool isAllowedRedirect(const QString &url, const QString &siteUrl);

} // namespace gateway
