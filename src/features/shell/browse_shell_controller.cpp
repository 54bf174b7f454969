#include "browse_shell_controller.h"

#include "lead_repository.h"

BrowseShellController::BrowseShellController(BackendClient *client)
    : m_controller(LeadRepository(client))
{
    connect(&m_controller, &BrowseController::changed, this, &ShellController::changed);
}

std::optional<QString> BrowseShellController::displayName() const
{
    const std::optional<TeamContext> &team = m_controller.team();
    if (!team)
        return std::nullopt;
    return team->me.displayName;
}

void BrowseShellController::init(const Filters &filters)
{
    // Not awaited: the start never fails to its caller, and the shell draws while it runs.
    m_controller.init(filters);
}
