#pragma once

#include "models.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class BrowseController;

/**
 * The user's new-business notifications as the shell's browse controller holds them: reading,
 * marking read, and opening one on the map.
 */
class NotificationsPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    /** {id, title, subtitle, unread} per notification, in the controller's order. */
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY rowsChanged)

public:
    explicit NotificationsPageModel(QObject *parent = nullptr);

    /** The tile's second line: category · area, the missing phone, a break and the time. */
    [[nodiscard]] static QString subtitle(const AppNotification &notification);

    /** Marks it read (also when it already is), then focuses its business; false when marking failed. */
    QCoro::Task<bool> openNow(QString id);
    QCoro::Task<void> markAllReadNow();
    Q_INVOKABLE void open(const QString &id);
    Q_INVOKABLE void markAllRead();
    Q_INVOKABLE void refresh();

    [[nodiscard]] QObject *controllerObject() const;
    void setController(QObject *controller);
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] int unreadCount() const;

signals:
    void controllerChanged();
    void rowsChanged();
    /** Go (replace) to this location. */
    void navigate(const QString &location);

private:
    QPointer<BrowseController> m_controller;
    QMetaObject::Connection m_connection;
    bool m_reloadAsked = false;
};
