#include "auth_services.h"

#include "auth_backend.h"
#include "backend/backend_client.h"

#include <memory>

namespace {

struct Services
{
    BackendClient *client = nullptr;
    std::unique_ptr<ClientAuthBackend> overClient;
    AuthBackend *override = nullptr;
    bool resetHold = false;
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
}

BackendClient *AuthServices::client() { return services().client; }

AuthBackend *AuthServices::backend()
{
    Services &s = services();
    return s.override ? s.override : s.overClient.get();
}

void AuthServices::setBackendOverride(AuthBackend *backend) { services().override = backend; }

bool PasswordResetHold::active() { return services().resetHold; }

void PasswordResetHold::set(bool active) { services().resetHold = active; }
