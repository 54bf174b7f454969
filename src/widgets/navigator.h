#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/**
 * What a screen sees of the application's router: go and push by location text, a step back, and
 * the path and query of the shell's current tab. The router (AppRouter, in the frame above every
 * screen) is the one implementation; the screens' modules cannot name it, so they name this.
 */
class Navigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's router is made by the root view")
    Q_PROPERTY(QString tabPath READ tabPath NOTIFY locationChanged)
    Q_PROPERTY(QString tabQuery READ tabQuery NOTIFY locationChanged)
public:
    using QObject::QObject;

    /** Replaces the stack with the location's page. */
    Q_INVOKABLE virtual void go(const QString &location, const QVariant &extra = {}) = 0;
    /** Stacks the location's page above the current one. */
    Q_INVOKABLE virtual void push(const QString &location, const QVariant &extra = {}) = 0;
    /** Leaves the top page, when there is one below it. */
    Q_INVOKABLE virtual bool pop() = 0;

    [[nodiscard]] virtual QString tabPath() const = 0;
    [[nodiscard]] virtual QString tabQuery() const = 0;

signals:
    void locationChanged();
};
