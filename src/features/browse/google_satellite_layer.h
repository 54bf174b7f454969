#pragma once

#include "clock.h"
#include "map_view.h"
#include "web_view_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QUrl>


/**
 * The logic of the satellite base map (GoogleSatelliteLayer.qml): loads the satellite page into
 * the web view, waits up to 30 s for its 'ready', then follows the map's camera with one script
 * call in flight at a time (changes meanwhile coalesce into one more call with the newest
 * camera). Any failure is reported once through failed(); after it nothing more is sent.
 */
class GoogleSatelliteLayerModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY configChanged)
    Q_PROPERTY(QString builtInKey READ builtInKey CONSTANT)
    Q_PROPERTY(MapView *camera READ camera WRITE setCamera NOTIFY cameraSourceChanged)
    Q_PROPERTY(WebViewController *controller READ controller WRITE setController NOTIFY configChanged)
    Q_PROPERTY(QUrl scriptBase READ scriptBase WRITE setScriptBase NOTIFY configChanged)
    Q_PROPERTY(QUrl pageBaseUrl READ pageBaseUrl WRITE setPageBaseUrl NOTIFY configChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY stateChanged)

public:
    static constexpr std::chrono::milliseconds kReadyDeadline{30000};

    explicit GoogleSatelliteLayerModel(QObject *parent = nullptr);
    ~GoogleSatelliteLayerModel() override;

    [[nodiscard]] QString apiKey() const { return m_apiKey; }
    /** The maps key of the build configuration. */
    [[nodiscard]] static QString builtInKey();
    void setApiKey(const QString &key);
    [[nodiscard]] MapView *camera() const { return m_camera; }
    void setCamera(MapView *camera);
    [[nodiscard]] WebViewController *controller() const { return m_controller; }
    void setController(WebViewController *controller);
    [[nodiscard]] QUrl scriptBase() const { return m_scriptBase; }
    void setScriptBase(const QUrl &url);
    [[nodiscard]] QUrl pageBaseUrl() const { return m_pageBaseUrl; }
    void setPageBaseUrl(const QUrl &url);

    [[nodiscard]] bool initialized() const { return m_initialized; }
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] bool hasFailed() const { return m_failed; }
    /** Number of camera scripts sent to the page so far. */
    [[nodiscard]] int camerasSent() const { return m_camerasSent; }

    void classBegin() override {}
    void componentComplete() override;
    /** Starts the layer (done by itself when made from QML). */
    Q_INVOKABLE void start();
    /** The layer is going: nothing more is reported and the web view is released. */
    Q_INVOKABLE void dispose();

signals:
    void configChanged();
    void cameraSourceChanged();
    void stateChanged();
    /** The satellite map cannot be shown; comes at most once. */
    void failed();

private:
    QCoro::Task<void> initialize();
    QCoro::Task<void> sendCamera();
    void onMessage(const QVariant &message);
    void cameraChanged();
    void fail();

    QString m_apiKey;
    QPointer<MapView> m_camera;
    QPointer<WebViewController> m_controller;
    QUrl m_scriptBase;
    QUrl m_pageBaseUrl;
    Scheduler::TimerId m_deadline = 0;
    bool m_started = false;
    bool m_disposed = false;
    bool m_initialized = false;
    bool m_ready = false;
    bool m_failed = false;
    bool m_sending = false;
    bool m_cameraDirty = false;
    int m_camerasSent = 0;
};

/**
 * Holds the map over the satellite web view. With passBottomStrip set, pointer events in the
 * bottom 28 px miss the map and reach the web view underneath (the web map's logo and links).
 */
class SatelliteGestureSurface : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool passBottomStrip READ passBottomStrip WRITE setPassBottomStrip NOTIFY passBottomStripChanged)

public:
    static constexpr double kStripHeight = 28;

    explicit SatelliteGestureSurface(QQuickItem *parent = nullptr);
    [[nodiscard]] bool passBottomStrip() const { return m_passBottomStrip; }
    void setPassBottomStrip(bool pass);
    [[nodiscard]] bool contains(const QPointF &point) const override;

signals:
    void passBottomStripChanged();

private:
    bool m_passBottomStrip = false;
};
