#pragma once

#include "router.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AppSettings;
class AppUpdates;

/**
 * The root of the interface: owns the router for the life of the process, tells the view to build
 * the routed interface anew on every settings revision, and offers an update once after the first
 * frame.
 */
class BrontavelaApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by start-up")
    Q_PROPERTY(AppRouter *router READ router CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString locale READ locale NOTIFY revisionChanged)
public:
    /** Shows the update dialog above the root navigator; completes when it closes. */
    using UpdateDialog = std::function<QCoro::Task<>(QObject *rootNavigator)>;

    BrontavelaApp(AppRouter *router, QObject *parent = nullptr);

    [[nodiscard]] AppRouter *router() const { return m_router; }
    [[nodiscard]] int revision() const { return m_revision; }
    /** The language code of the interface: "el" or "en". */
    [[nodiscard]] QString locale() const { return m_locale; }

    /** Follows the device settings: their revision keys the routed interface, their language the locale. */
    void followSettings(AppSettings *settings);

    /** The object standing for the root navigator; the offer is dropped once it is gone. */
    void setRootNavigator(QObject *navigator) { m_rootNavigator = navigator; }
    void setUpdates(AppUpdates *updates, UpdateDialog dialog);

    /** Runs once after the first frame: check, then offer a held release at most once per run. */
    QCoro::Task<> offerUpdate();

signals:
    void revisionChanged();

private:
    void readSettings(const AppSettings &settings);

    QPointer<AppRouter> m_router;
    QPointer<QObject> m_rootNavigator;
    QPointer<AppUpdates> m_updates;
    UpdateDialog m_dialog;
    int m_revision = 0;
    QString m_locale = QStringLiteral("el");
    bool m_offerStarted = false;
};
