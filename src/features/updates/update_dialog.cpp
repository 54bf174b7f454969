/*
 * Gives QML the process's update state and shows the update dialog as something a coroutine can
 * await. The dialog is built in two steps, placed in the item's window, opened, and deleted once
 * it has closed.
 */
#include "update_dialog.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
/** Relays a dialog's end, closed or destroyed, as a signal that a coroutine can await. */
class DialogEnd : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void relay() { emit ended(); }
signals:
    void ended();
};
} // namespace

AppUpdates *AppUpdatesForeign::create(QQmlEngine *, QJSEngine *)
{
    // Read when an engine first needs the singleton and kept by that engine, so setInstance() has
    // to run before then to have an effect there.
    AppUpdates *updates = AppUpdates::instance();
    if (!updates) {
        // Views built without a channel still get a state, one whose checks all fail.
        static AppUpdates *none = new AppUpdates;
        updates = none;
    }
    // Without this the engine would own the singleton and delete it on its own shutdown.
    QJSEngine::setObjectOwnership(updates, QJSEngine::CppOwnership);
    return updates;
}

QCoro::Task<> showUpdateDialog(QObject *context)
{
    auto *item = qobject_cast<QQuickItem *>(context);
    QQmlEngine *engine = item ? qmlEngine(item) : nullptr;
    if (!engine || !item->window())
        co_return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Brontavela/Updates/UpdateDialog.qml")));
    QObject *made = component.beginCreate(engine->rootContext());
    if (!made) {
        qWarning().noquote() << "brontavela: the update dialog cannot be made:" << component.errorString();
        co_return;
    }
    QPointer<QObject> dialog(made);
    // Set between beginCreate and completeCreate, so the dialog already belongs to the window when
    // its creation completes.
    made->setProperty("parent", QVariant::fromValue(item->window()->contentItem()));
    component.completeCreate();
    DialogEnd end;
    QObject::connect(made, SIGNAL(closed()), &end, SLOT(relay()));
    // A dialog destroyed with its window may never report closed(); this still wakes the
    // coroutine, and the QPointer is null by then.
    QObject::connect(made, &QObject::destroyed, &end, &DialogEnd::relay);
    QMetaObject::invokeMethod(made, "open");
    co_await qCoro(&end, &DialogEnd::ended);
    if (dialog)
        dialog->deleteLater();
}

#include "update_dialog.moc"
