#include "shell_controller.h"

#include "auth_services.h"
#include "browse_shell_controller.h"

namespace {
ShellServices::Factory &factoryOverride()
{
    static ShellServices::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<ShellController> ShellServices::makeController()
{
    if (const Factory &factory = factoryOverride())
        return factory();
    // Before the backend client runs there is no session to browse.
    BackendClient *client = AuthServices::client();
    return client ? std::make_unique<BrowseShellController>(client) : nullptr;
}

void ShellServices::setControllerFactory(Factory factory) { factoryOverride() = std::move(factory); }
