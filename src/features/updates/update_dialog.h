#pragma once

#include "app_updates.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

class QQmlEngine;
class QJSEngine;

/** AppUpdates.instance as the QML singleton AppUpdates. */
struct AppUpdatesForeign
{
    Q_GADGET
    QML_FOREIGN(AppUpdates)
    QML_NAMED_ELEMENT(AppUpdates)
    QML_SINGLETON
public:
    static AppUpdates *create(QQmlEngine *, QJSEngine *);
};

/**
 * Shows the update dialog over the window of the given item and completes when it closes, at once
 * when the item is gone or has no window.
 */
QCoro::Task<> showUpdateDialog(QObject *context);
