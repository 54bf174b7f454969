#pragma once

#include "filters.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

/**
 * The session's browse controller as the shell uses it: its badge numbers, the own member's name,
 * its filters, start and disposal. The object itself is what the shell scope hands to the tabs.
 */
class ShellController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /** The controller the tab pages reach through the shell scope. */
    [[nodiscard]] virtual QObject *controller() = 0;
    [[nodiscard]] virtual int agendaCount() const = 0;
    [[nodiscard]] virtual int unreadCount() const = 0;
    /** The display name of the user's own member row; none without a team. */
    [[nodiscard]] virtual std::optional<QString> displayName() const = 0;
    [[nodiscard]] virtual Filters filters() const = 0;
    /** Starts the controller without waiting for it. */
    virtual void init(const Filters &filters) = 0;
    virtual void dispose() = 0;

signals:
    /** The controller notified its listeners. */
    void changed();
};

/** Makes the controller of each new shell; the real one unless a test put its own in place. */
class ShellServices
{
public:
    using Factory = std::function<std::unique_ptr<ShellController>()>;

    [[nodiscard]] static std::unique_ptr<ShellController> makeController();
    /** Replaces the factory (an empty one: back to the real controller). */
    static void setControllerFactory(Factory factory);
};
