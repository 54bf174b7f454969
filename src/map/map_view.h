#pragma once

#include "geo.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QVariantAnimation>
#include <QVariantMap>

/**
 * A flat Web Mercator map surface: owns the camera (centre, fractional zoom, no rotation), turns
 * drag, fling, wheel, double-click and pinch into camera moves, animates programmatic moves, and
 * reports every change. Layers (tiles, markers, lines) are child items that draw through it.
 */
class MapView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double centerLat READ centerLat WRITE setCenterLat NOTIFY cameraChanged)
    Q_PROPERTY(double centerLng READ centerLng WRITE setCenterLng NOTIFY cameraChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY cameraChanged)
    Q_PROPERTY(double minZoom READ minZoom WRITE setMinZoom NOTIFY zoomLimitsChanged)
    Q_PROPERTY(double maxZoom READ maxZoom WRITE setMaxZoom NOTIFY zoomLimitsChanged)
    Q_PROPERTY(bool interactive MEMBER m_interactive NOTIFY interactiveChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
    Q_PROPERTY(bool mapReady READ mapReady NOTIFY ready)
    Q_PROPERTY(QString userAgent READ userAgent WRITE setUserAgent NOTIFY userAgentChanged)
    Q_PROPERTY(QVariantMap visibleBounds READ visibleBounds NOTIFY cameraChanged)

public:
    explicit MapView(QQuickItem *parent = nullptr);

    [[nodiscard]] double centerLat() const { return m_camera.center().lat; }
    [[nodiscard]] double centerLng() const { return m_camera.center().lng; }
    [[nodiscard]] double zoom() const { return m_camera.zoom(); }
    [[nodiscard]] double minZoom() const { return m_minZoom; }
    [[nodiscard]] double maxZoom() const { return m_maxZoom; }
    [[nodiscard]] bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }
    [[nodiscard]] bool mapReady() const { return m_ready; }
    [[nodiscard]] QString userAgent() const { return m_userAgent; }
    [[nodiscard]] const geo::Camera &camera() const { return m_camera; }
    /** {north, south, east, west, zoom} of what is on screen. */
    [[nodiscard]] QVariantMap visibleBounds() const;

    void setCenterLat(double lat);
    void setCenterLng(double lng);
    void setZoom(double zoom);
    void setMinZoom(double z);
    void setMaxZoom(double z);
    void setUserAgent(const QString &ua);

    Q_INVOKABLE QPointF toScreen(double lat, double lng) const;
    /** {lat, lng} under a point of the view. */
    Q_INVOKABLE QVariantMap fromScreen(double x, double y) const;
    /** Moves at once; stops any running animation. */
    Q_INVOKABLE void jumpTo(double lat, double lng, double zoom);
    /** Moves smoothly over durationMs; 0 jumps. */
    Q_INVOKABLE void glideTo(double lat, double lng, double zoom, int durationMs = 500);
    /** Shows the rectangle whole, less the margin, at most at maxZoom; returns the zoom it chose. */
    Q_INVOKABLE double fitBounds(double north, double south, double east, double west, double margin = 0,
                                 double maxZoom = 22, int durationMs = 500);
    /** Moves the content by a screen offset. */
    Q_INVOKABLE void panBy(double dx, double dy);
    /** Changes the zoom by delta around the centre (or a view point), held in the limits. */
    Q_INVOKABLE void zoomBy(double delta, int durationMs = 0);
    /** Ends a running animation at its target. */
    Q_INVOKABLE void finishAnimations();

signals:
    void cameraChanged();
    void zoomLimitsChanged();
    void interactiveChanged();
    void animatingChanged();
    void userAgentChanged();
    /** The view has a size and its first camera; emitted once. */
    void ready();
    /**
     * A press and release without a drag, at a view point. Only presses that reached the view
     * itself count: one taken by anything above it (a dialog, a panel, a button) never does.
     */
    void tapped(QPointF position);

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent *event) override;
    void touchEvent(QTouchEvent *event) override;

private:
    struct Target
    {
        geo::LatLng center;
        double zoom;
    };
    void applyCamera(geo::LatLng center, double zoom);
    void changed();
    void startAnimation(Target from, Target to, int durationMs, QEasingCurve curve);
    void startFling(QPointF velocity);
    [[nodiscard]] double clampZoom(double z) const;

    class RedrawCover;
    RedrawCover *m_cover = nullptr;
    geo::Camera m_camera;
    double m_minZoom = 0;
    double m_maxZoom = 22;
    bool m_interactive = true;
    bool m_ready = false;
    bool m_completed = false;
    QString m_userAgent;

    QVariantAnimation m_animation;
    Target m_animFrom{};
    Target m_animTo{};
    bool m_flinging = false;
    QPointF m_flingVelocity;

    bool m_dragging = false;
    QPointF m_lastPos;
    QPointF m_pressPos;
    QElapsedTimer m_moveClock;
    QPointF m_velocity; // px per second, smoothed

    // Double-tap and hold: dragging then zooms around the tapped point; letting go unmoved zooms in.
    bool m_tapZoom = false;
    bool m_tapZoomMoved = false;
    QPointF m_tapZoomAnchor;
    double m_tapZoomStart = 0;

    bool m_pinching = false;
    double m_pinchStartDistance = 0;
    double m_pinchStartZoom = 0;
    QPointF m_pinchLastMid;
};
