#pragma once

#include "shell_controller.h"

#include <QPointer>
#include <QStringList>

#include <memory>

/** The shell's controller as a test drives it: numbers and name as set, every start and disposal logged. */
class FakeShellController final : public ShellController
{
public:
    explicit FakeShellController(std::shared_ptr<QStringList> log) : m_log(std::move(log)) { m_object.setObjectName(QStringLiteral("browseController")); }

    QObject *controller() override { return &m_object; }
    int agendaCount() const override { return agenda; }
    int unreadCount() const override { return unread; }
    std::optional<QString> displayName() const override { return name; }
    Filters filters() const override { return current; }
    void init(const Filters &filters) override
    {
        current = filters;
        *m_log << QStringLiteral("init ") + filters.toLocation();
    }
    void dispose() override { *m_log << QStringLiteral("dispose"); }

    /** Sets the figures and notifies, as the controller does after its answers arrive. */
    void set(int agendaCount, int unreadCount, std::optional<QString> displayName)
    {
        agenda = agendaCount;
        unread = unreadCount;
        name = std::move(displayName);
        emit changed();
    }

    int agenda = 0;
    int unread = 0;
    std::optional<QString> name;
    Filters current;

private:
    QObject m_object;
    /** Shared: a shell can outlive the test object that made its controller. */
    std::shared_ptr<QStringList> m_log;
};

/** Puts fake controllers in place for the shells a test makes; the newest is at hand. */
class FakeShellControllers
{
public:
    FakeShellControllers()
    {
        ShellServices::setControllerFactory([this] {
            auto controller = std::make_unique<FakeShellController>(m_log);
            latest = controller.get();
            return controller;
        });
    }
    ~FakeShellControllers() { ShellServices::setControllerFactory({}); }
    FakeShellControllers(const FakeShellControllers &) = delete;
    FakeShellControllers &operator=(const FakeShellControllers &) = delete;

    [[nodiscard]] const QStringList &log() const { return *m_log; }
    QPointer<FakeShellController> latest;

private:
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();
};
