#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

/**
 * The shell's browse controller for everything inside the shell, as an attached property that
 * follows the item tree: the shell sets ShellScope.provides on its root item, and any item below
 * it reads the nearest one.
 *
 *   ShellScope.controller       depends on the scope; reading it outside a shell is a programming
 *                               error and is reported as a QML warning
 *   ShellScope.maybeController  depends on the scope; null outside a shell
 *   ShellScope.read()           no dependency (a function call in a binding records none); null
 *                               outside a shell
 *
 * Readers are told of a change only when the controller object itself differs from the last one.
 */
class ShellScope : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an attached property: ShellScope.controller")
    QML_ATTACHED(ShellScope)
    Q_PROPERTY(QObject *controller READ controller NOTIFY controllerChanged)
    Q_PROPERTY(QObject *maybeController READ maybeController NOTIFY controllerChanged)
    Q_PROPERTY(QObject *provides READ provides WRITE setProvides NOTIFY providesChanged)
public:
    explicit ShellScope(QObject *attachee);
    ~ShellScope() override;

    static ShellScope *qmlAttachedProperties(QObject *attachee);

    /** The controller of the shell above the object; asserts that there is one. */
    [[nodiscard]] static QObject *of(QObject *object);
    /** The controller of the shell above the object, or null; connect to controllerChanged to follow it. */
    [[nodiscard]] static QObject *maybeOf(QObject *object);
    /** The controller of the shell above the object at this moment, or null. */
    [[nodiscard]] static QObject *read(QObject *object);
    /** The object's attached scope, made when missing (null for a null object). */
    [[nodiscard]] static ShellScope *scopeOf(QObject *object);

    [[nodiscard]] QObject *controller() const;
    [[nodiscard]] QObject *maybeController() const { return m_resolved; }
    Q_INVOKABLE QObject *read() const { return m_resolved; }

    [[nodiscard]] QObject *provides() const { return m_provides; }
    void setProvides(QObject *controller);

signals:
    void controllerChanged();
    void providesChanged();

private:
    void resolve();
    void watchChain(QQuickItem *from);
    static void resolveAll();

    QObject *m_attachee;
    QPointer<QObject> m_provides;
    bool m_isProvider = false;
    QPointer<QObject> m_resolved;
    /** What m_resolved was set to, for telling a change; never dereferenced. */
    const QObject *m_resolvedId = nullptr;
    QList<QMetaObject::Connection> m_chain;
    mutable bool m_warnQueued = false;
};
