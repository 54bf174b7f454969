#include "auth_services.h"

#include "auth_backend.h"
#include "backend/backend_client.h"

#include <memory>
#include <utility>

namespace {

struct Services
{
    BackendClient *client = nullptr;
    std::unique_ptr<ClientAuthBackend> overClient;
    AuthBackend *override = nullptr;
    bool resetHold = false;
    QString notice;
    QStringList noticeArgs;
    std::optional<QString> owedPassword;
};

Services &services()
{
    static Services s;
    return s;
}

} // namespace

void AuthServices::setClient(BackendClient *client)
{
    Services &s = services();
    if (s.client == client)
        return;
    s.client = client;
    s.overClient = client ? std::make_unique<ClientAuthBackend>(*client) : nullptr;
    s.resetHold = false;
    s.owedPassword.reset();
}

BackendClient *AuthServices::client() { return services().client; }

AuthBackend *AuthServices::backend()
{
    Services &s = services();
    return s.override ? s.override : s.overClient.get();
}

void AuthServices::setBackendOverride(AuthBackend *backend) { services().override = backend; }

void ServerNotice::set(const QString &text, const QStringList &args)
{
    services().notice = text;
    services().noticeArgs = args;
    emit ServerNoticeBoard::instance()->posted();
}

ServerNoticeBoard *ServerNoticeBoard::instance()
{
    static ServerNoticeBoard board;
    return &board;
}

std::pair<QString, QStringList> ServerNotice::take()
{
    Services &s = services();
    return {std::exchange(s.notice, {}), std::exchange(s.noticeArgs, {})};
}

bool PasswordResetHold::active() { return services().resetHold; }

void PasswordResetHold::set(bool active) { services().resetHold = active; }

void PasswordResetHold::owe(const QString &password) { services().owedPassword = password; }

std::optional<QString> PasswordResetHold::owed() { return services().owedPassword; }

void PasswordResetHold::clearOwed() { services().owedPassword.reset(); }
