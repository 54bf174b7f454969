#include "shell_controller.h"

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
    return nullptr;
}

void ShellServices::setControllerFactory(Factory factory) { factoryOverride() = std::move(factory); }
