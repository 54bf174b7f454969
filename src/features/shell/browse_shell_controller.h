#pragma once

#include "browse_controller.h"
#include "shell_controller.h"

class BackendClient;

/** The real controller of a shell: a BrowseController over a new LeadRepository of the client. */
class BrowseShellController final : public ShellController
{
public:
    explicit BrowseShellController(BackendClient *client);

    [[nodiscard]] QObject *controller() override { return &m_controller; }
    [[nodiscard]] int agendaCount() const override { return m_controller.agendaCount(); }
    [[nodiscard]] int unreadCount() const override { return m_controller.unreadCount(); }
    [[nodiscard]] std::optional<QString> displayName() const override;
    [[nodiscard]] Filters filters() const override { return m_controller.filters(); }
    void init(const Filters &filters) override;
    void dispose() override { m_controller.dispose(); }

private:
    BrowseController m_controller;
};
