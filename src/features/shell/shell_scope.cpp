#include "shell_scope.h"

#include <QCoreApplication>
#include <QQmlInfo>
#include <QQuickItem>
#include <QSet>
#include <QTimer>
#include <QtQml>

namespace {
QSet<ShellScope *> &liveScopes()
{
    static QSet<ShellScope *> scopes;
    return scopes;
}

/** The item an attachee stands in: itself, or the nearest item among its object parents. */
QQuickItem *itemOf(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(o))
            return item;
    }
    return nullptr;
}
} // namespace

ShellScope::ShellScope(QObject *attachee)
    : QObject(attachee)
    , m_attachee(attachee)
{
    liveScopes().insert(this);
    resolve();
}

ShellScope::~ShellScope() { liveScopes().remove(this); }

ShellScope *ShellScope::qmlAttachedProperties(QObject *attachee) { return new ShellScope(attachee); }

ShellScope *ShellScope::scopeOf(QObject *object)
{
    if (!object)
        return nullptr;
    return qobject_cast<ShellScope *>(qmlAttachedPropertiesObject<ShellScope>(object, true));
}

QObject *ShellScope::of(QObject *object)
{
    QObject *controller = maybeOf(object);
    Q_ASSERT_X(controller, "ShellScope::of", "no shell above this object");
    return controller;
}

QObject *ShellScope::maybeOf(QObject *object)
{
    ShellScope *scope = scopeOf(object);
    return scope ? scope->maybeController() : nullptr;
}

QObject *ShellScope::read(QObject *object) { return maybeOf(object); }

QObject *ShellScope::controller() const
{
    if (!m_resolved && !m_warnQueued) {
        // While an item is being made its parent may not be set yet: judge once it has settled.
        m_warnQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_warnQueued = false;
            if (!m_resolved)
                qmlWarning(m_attachee) << "ShellScope.controller read where no shell is above";
        });
    }
    return m_resolved;
}

void ShellScope::setProvides(QObject *controller)
{
    if (m_isProvider && m_provides == controller)
        return;
    m_isProvider = true;
    m_provides = controller;
    // Queued: the controller goes with its shell, whose items are being torn down at that moment.
    if (controller)
        connect(controller, &QObject::destroyed, QCoreApplication::instance(), [] { resolveAll(); }, Qt::QueuedConnection);
    emit providesChanged();
    resolveAll();
}

void ShellScope::resolveAll()
{
    for (ShellScope *scope : QList<ShellScope *>(liveScopes().cbegin(), liveScopes().cend()))
        scope->resolve();
}

void ShellScope::resolve()
{
    QQuickItem *start = itemOf(m_attachee);
    watchChain(start);
    QObject *found = nullptr;
    if (m_isProvider) {
        found = m_provides;
    } else {
        for (QQuickItem *item = start; item; item = item->parentItem()) {
            auto *scope = qobject_cast<ShellScope *>(qmlAttachedPropertiesObject<ShellScope>(item, false));
            if (scope && scope->m_isProvider) {
                found = scope->m_provides;
                break;
            }
        }
    }
    if (found == m_resolvedId && found == m_resolved.data())
        return;
    m_resolved = found;
    m_resolvedId = found;
    emit controllerChanged();
}

void ShellScope::watchChain(QQuickItem *from)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_chain))
        disconnect(connection);
    m_chain.clear();
    // A move anywhere up the tree can put another shell, or none, above the item.
    for (QQuickItem *item = from; item; item = item->parentItem())
        m_chain << connect(item, &QQuickItem::parentChanged, this, &ShellScope::resolve);
}
