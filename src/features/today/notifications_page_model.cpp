/*
 * Shows the notifications held by a BrowseController, without keeping a list of its own: rows and
 * unreadCount read the controller each time, and its changed signal is relayed as rowsChanged.
 * Opening an entry marks it read first, then focuses the map on the business and emits navigate.
 */
#include "notifications_page_model.h"

#include "browse_controller.h"
#include "format.h"
#include "i18n.h"

#include <QVariantMap>

NotificationsPageModel::NotificationsPageModel(QObject *parent)
    : QObject(parent)
{
}

QString NotificationsPageModel::subtitle(const AppNotification &n)
{
    QString text = I18n::tr(n.category) + QStringLiteral(" · ") + n.area;
    if (!n.phone)
        text += I18n::tr(QStringLiteral(" · χωρίς τηλέφωνο ακόμα"));
    return text + u'\n' + formatDateTime(n.createdAt);
}

QObject *NotificationsPageModel::controllerObject() const { return m_controller.data(); }

void NotificationsPageModel::setController(QObject *controller)
{
    // An object of another type becomes null here and is treated as no controller, which empties
    // the rows.
    auto *typed = qobject_cast<BrowseController *>(controller);
    if (typed == m_controller)
        return;
    disconnect(m_connection);
    m_controller = typed;
    if (typed) {
        m_connection = connect(typed, &BrowseController::changed, this, &NotificationsPageModel::rowsChanged);
        // Each visit asks for the newest list once.
        if (!m_reloadAsked) {
            // Nothing here resets the flag, so a later controller is not asked automatically;
            // refresh asks regardless of it.
            m_reloadAsked = true;
            typed->refreshNotifications();
        }
    }
    emit controllerChanged();
    emit rowsChanged();
}

QVariantList NotificationsPageModel::rows() const
{
    QVariantList out;
    if (!m_controller)
        return out;
    for (const AppNotification &n : m_controller->notifications()) {
        out.append(QVariantMap{{QStringLiteral("id"), n.id},
                               {QStringLiteral("title"), n.businessName},
                               {QStringLiteral("subtitle"), subtitle(n)},
                               {QStringLiteral("unread"), n.isUnread()}});
    }
    return out;
}

int NotificationsPageModel::unreadCount() const { return m_controller ? m_controller->unreadCount() : 0; }

// The id is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<bool> NotificationsPageModel::openNow(QString id)
{
    QPointer<NotificationsPageModel> self(this);
    QPointer<BrowseController> controller = m_controller;
    if (!controller)
        co_return false;
    // Copied out of the list, which may change while markRead is awaited; the position is needed
    // afterwards.
    std::optional<AppNotification> target;
    for (const AppNotification &n : controller->notifications()) {
        if (n.id == id)
            target = n;
    }
    if (!target)
        co_return false;
    const QStringList ids{id};
    try {
        co_await controller->markRead(ids);
    } catch (...) {
        // The entry stays unread and the map is not shown.
        co_return false;
    }
    // Either object may have been destroyed during the wait, and both are used below.
    if (!self || !controller)
        co_return false;
    controller->focusOn(target->businessId, target->lat, target->lng);
    emit self->navigate(controller->filters().copyWith({}, true).toLocation());
    co_return true;
}

QCoro::Task<void> NotificationsPageModel::markAllReadNow()
{
    QPointer<BrowseController> controller = m_controller;
    if (!controller)
        co_return;
    // The ids are collected before the wait, so entries arriving later stay unread.
    QStringList ids;
    for (const AppNotification &n : controller->notifications()) {
        if (n.isUnread())
            ids.append(n.id);
    }
    try {
        co_await controller->markRead(ids);
    } catch (...) {
        // The list stays as it was; the page says nothing.
    }
}

// The result can be dropped, since a failed markRead is caught inside and only gives false.
void NotificationsPageModel::open(const QString &id) { openNow(id); }

void NotificationsPageModel::markAllRead() { markAllReadNow(); }

void NotificationsPageModel::refresh()
{
    if (m_controller)
        m_controller->refreshNotifications();
}
