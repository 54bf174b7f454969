/*
 * Turns mouse, wheel and touch input and programmatic requests into moves of one camera, m_camera,
 * and announces them through changed(), which emits cameraChanged and schedules the repaint.
 * Setters and jumpTo() act at once by way of applyCamera(), while glides and flings share
 * m_animation, a plain 0 to 1 progress whose handler reads m_flinging to tell which of the two is
 * running. Code that starts an animation must therefore set m_flinging first, and gestures stop
 * the animation before they take the camera. Zoom passes through clampZoom() before it reaches the
 * camera.
 */
#include "map_view.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

/** Draws nothing: it only tells the software renderer that its rectangle is to be drawn anew. */
class RedrawNode : public QSGRenderNode
{
public:
    [[nodiscard]] StateFlags changedStates() const override { return {}; }
    [[nodiscard]] RenderingFlags flags() const override { return BoundedRectRendering; }
    [[nodiscard]] QRectF rect() const override { return m_rect; }
    void render(const RenderState *) override {}
    void setRect(const QRectF &r) { m_rect = r; }

private:
    QRectF m_rect;
};

} // namespace

/**
 * Above every layer, on the software scene graph: marks the whole view to be drawn anew when the
 * camera moves, which the tiles need anyway. The renderer gathers what is to be drawn from the
 * front back; with the whole view gathered first, each marker adds to one rectangle, where
 * otherwise every marker's rectangle joins a region of all those in front of it, whose cost
 * grows with the square of the markers on screen.
 */
class MapView::RedrawCover : public QQuickItem
{
public:
    explicit RedrawCover(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

protected:
    // Called only because the constructor sets ItemHasContents. On any other renderer the item
    // keeps no node at all.
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override
    {
        if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
            delete old;
            return nullptr;
        }
        auto *node = old ? static_cast<RedrawNode *>(old) : new RedrawNode;
        node->setRect(boundingRect());
        // The rectangle is often the same as last time, so the node is marked by hand for the
        // renderer to count it as changed.
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
};

MapView::MapView(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    setClip(true);
    m_cover = new RedrawCover(this);
    // High enough to stay in front of the layers. It accepts no mouse buttons, the QQuickItem
    // default, so presses still reach the view.
    m_cover->setZ(1e9);
    m_camera.setViewport({0, 0});
    m_userAgent = QStringLiteral("BrontavelaMap (" BRONTAVELA_APP_ID ")");
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        if (m_flinging) {
            // Distance of a decelerating glide: v0 * T * (1 - (1 - t)^2) / 2, applied as a delta.
            const double T = m_animation.duration() / 1000.0;
            const double travelled = T * (t - t * t / 2);
            // At 1000 px/s the glide lasts 425 ms and ends after 1000 * 0.425 / 2 = 212.5 px. Only
            // the part not yet covered is panned; during a fling m_lastPos holds the distance
            // covered, not a pointer position.
            const QPointF target = m_flingVelocity * travelled;
            const QPointF step = target - m_lastPos;
            m_lastPos = target;
            m_camera.panBy(step);
            changed();
            return;
        }
        // Zoom moves in log space and the centre in projected space, so the glide looks even.
        const double z = m_animFrom.zoom + (m_animTo.zoom - m_animFrom.zoom) * t;
        const double x0 = geo::lngToX(m_animFrom.center.lng), x1 = geo::lngToX(m_animTo.center.lng);
        const double y0 = geo::latToY(m_animFrom.center.lat), y1 = geo::latToY(m_animTo.center.lat);
        applyCamera({geo::yToLat(y0 + (y1 - y0) * t), geo::xToLng(x0 + (x1 - x0) * t)}, z);
    });
    connect(&m_animation, &QVariantAnimation::stateChanged, this, [this] { emit animatingChanged(); });
}

QVariantMap MapView::visibleBounds() const
{
    const geo::GeoBounds b = m_camera.visibleBounds();
    return {{QStringLiteral("north"), b.north}, {QStringLiteral("south"), b.south}, {QStringLiteral("east"), b.east},
            {QStringLiteral("west"), b.west}, {QStringLiteral("zoom"), m_camera.zoom()}};
}

double MapView::clampZoom(double z) const { return std::clamp(z, m_minZoom, m_maxZoom); }

// Must follow each move of m_camera. The cover has a paint node of its own, so updating the view
// alone would not mark it.
void MapView::changed()
{
    emit cameraChanged();
    update();
    m_cover->update();
}

void MapView::applyCamera(geo::LatLng center, double zoom)
{
    m_camera.setCenter(center);
    m_camera.setZoom(clampZoom(zoom));
    changed();
}

void MapView::setCenterLat(double lat)
{
    if (lat == centerLat())
        return;
    applyCamera({lat, centerLng()}, zoom());
}

void MapView::setCenterLng(double lng)
{
    if (lng == centerLng())
        return;
    applyCamera({centerLat(), lng}, zoom());
}

void MapView::setZoom(double z)
{
    // Compares the clamped value: with a maximum of 22 and the zoom at 22, asking for 25 changes
    // nothing and emits nothing.
    if (clampZoom(z) == zoom())
        return;
    applyCamera(m_camera.center(), z);
}

void MapView::setMinZoom(double z)
{
    if (z == m_minZoom)
        return;
    // The limit is stored before setZoom(), which clamps against it.
    m_minZoom = z;
    emit zoomLimitsChanged();
    if (zoom() < z)
        setZoom(z);
}

void MapView::setMaxZoom(double z)
{
    if (z == m_maxZoom)
        return;
    m_maxZoom = z;
    emit zoomLimitsChanged();
    if (zoom() > z)
        setZoom(z);
}

void MapView::setUserAgent(const QString &ua)
{
    if (ua == m_userAgent)
        return;
    m_userAgent = ua;
    emit userAgentChanged();
}

QPointF MapView::toScreen(double lat, double lng) const { return m_camera.toScreen({lat, lng}); }

QVariantMap MapView::fromScreen(double x, double y) const
{
    const geo::LatLng p = m_camera.fromScreen({x, y});
    return {{QStringLiteral("lat"), p.lat}, {QStringLiteral("lng"), p.lng}};
}

void MapView::jumpTo(double lat, double lng, double z)
{
    m_animation.stop();
    applyCamera({lat, lng}, z);
}

void MapView::startAnimation(Target from, Target to, int durationMs, QEasingCurve curve)
{
    // start() does nothing on a running animation, so the old one is stopped first.
    m_animation.stop();
    m_animFrom = from;
    m_animTo = to;
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(curve);
    m_animation.start();
}

void MapView::glideTo(double lat, double lng, double z, int durationMs)
{
    m_flinging = false;
    if (durationMs <= 0) {
        jumpTo(lat, lng, z);
        return;
    }
    // The target is clamped here as well as in each frame: a glide from 20 to 30 under a maximum
    // of 22 would otherwise stop zooming at a fifth of its progress while the centre moved on.
    startAnimation({m_camera.center(), zoom()}, {{lat, lng}, clampZoom(z)}, durationMs, QEasingCurve::InOutCubic);
}

double MapView::fitBounds(double north, double south, double east, double west, double margin, double maxZoom,
                          int durationMs)
{
    const geo::Fit fit = geo::fitBounds({north, south, east, west}, m_camera.viewport(), margin, m_minZoom,
                                        std::min(maxZoom, m_maxZoom));
    glideTo(fit.center.lat, fit.center.lng, fit.zoom, durationMs);
    return fit.zoom;
}

void MapView::panBy(double dx, double dy)
{
    m_animation.stop();
    m_camera.panBy({dx, dy});
    changed();
}

void MapView::zoomBy(double delta, int durationMs)
{
    glideTo(centerLat(), centerLng(), clampZoom(zoom() + delta), durationMs);
}

void MapView::finishAnimations()
{
    if (!animating())
        return;
    // Setting the time to the end runs the valueChanged handler with 1, which puts the camera on
    // its target; stop() alone would leave it where it was.
    m_animation.setCurrentTime(m_animation.duration());
    m_animation.stop();
}

void MapView::componentComplete()
{
    QQuickItem::componentComplete();
    m_completed = true;
    m_camera.setViewport(size());
    // Either this or geometryChange() emits ready, whichever first sees both a completed item and
    // a non-empty size. m_ready is set before the signal so that handlers read it as true.
    if (!m_ready && width() > 0 && height() > 0) {
        m_ready = true;
        emit ready();
    }
}

void MapView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size())
        return;
    m_cover->setSize(newGeometry.size());
    m_camera.setViewport(newGeometry.size());
    changed();
    if (m_completed && !m_ready && width() > 0 && height() > 0) {
        m_ready = true;
        emit ready();
    }
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // A fling left running would keep writing m_lastPos, which the drag now uses for the pointer.
    m_animation.stop();
    m_dragging = true;
    m_pressPos = m_lastPos = event->position();
    m_velocity = {};
    m_moveClock.start();
    event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tapZoom) {
        const double dy = event->position().y() - m_tapZoomAnchor.y();
        // Under 4 px counts as holding still. Once that is passed, m_tapZoomMoved lets small
        // offsets through too, so the zoom can return to its start.
        if (!m_tapZoomMoved && std::abs(dy) < 4)
            return;
        m_tapZoomMoved = true;
        // 100 px down is one level in; up zooms out.
        m_camera.zoomAround(m_tapZoomAnchor, clampZoom(m_tapZoomStart + dy / 100));
        changed();
        return;
    }
    if (!m_dragging || m_pinching)
        return;
    const QPointF delta = event->position() - m_lastPos;
    const double dt = std::max<qint64>(1, m_moveClock.restart()) / 1000.0;
    // The newest sample weighs 0.7: 10 px in 16 ms is 625 px/s, which from rest gives 437.5. The 1
    // ms floor on dt avoids dividing by zero.
    m_velocity = m_velocity * 0.3 + (delta / dt) * 0.7;
    m_lastPos = event->position();
    m_camera.panBy(delta);
    changed();
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tapZoom) {
        m_tapZoom = false;
        if (!m_tapZoomMoved) {
            // A copy of the camera works out where zooming one level around the anchor ends; the
            // real camera then glides to that centre and zoom.
            geo::Camera after = m_camera;
            after.zoomAround(m_tapZoomAnchor, clampZoom(zoom() + 1));
            m_flinging = false;
            startAnimation({m_camera.center(), zoom()}, {after.center(), after.zoom()}, 250, QEasingCurve::OutCubic);
        }
        event->accept();
        return;
    }
    if (!m_dragging)
        return;
    m_dragging = false;
    const QPointF moved = event->position() - m_pressPos;
    // A release long after the last move is a stop, not a throw.
    if (m_moveClock.elapsed() < 60 && std::hypot(m_velocity.x(), m_velocity.y()) > 300)
        startFling(m_velocity);
    else if (!m_pinching && std::hypot(moved.x(), moved.y()) < QGuiApplication::styleHints()->startDragDistance())
        emit tapped(event->position());
    event->accept();
}

void MapView::mouseUngrabEvent()
{
    m_dragging = false;
    m_tapZoom = false;
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_interactive)
        return;
    m_animation.stop();
    m_dragging = false;
    m_tapZoom = true;
    m_tapZoomMoved = false;
    m_tapZoomAnchor = event->position();
    m_tapZoomStart = zoom();
    event->accept();
}

void MapView::startFling(QPointF velocity)
{
    // Keeps the direction and caps the speed at 4000 px/s. The velocity must not be zero, as it is
    // divided by its own length; the caller demands more than 300.
    const double speed = std::min(4000.0, std::hypot(velocity.x(), velocity.y()));
    const QPointF v = velocity / std::hypot(velocity.x(), velocity.y()) * speed;
    m_flinging = true;
    m_flingVelocity = v;
    m_lastPos = {};
    m_animation.stop();
    m_animation.setDuration(int(300 + speed / 8));
    // Linear because the handler's formula already slows the glide down.
    m_animation.setEasingCurve(QEasingCurve::Linear);
    m_animation.start();
}

void MapView::wheelEvent(QWheelEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // A wheel notch is 120 units and zooms half a level, so 240 units make one. A purely
    // horizontal scroll gives 0 and is passed on.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    m_animation.stop();
    m_camera.zoomAround(event->position(), clampZoom(zoom() + steps * 0.5));
    changed();
    event->accept();
}

void MapView::touchEvent(QTouchEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    const auto &points = event->points();
    if (points.size() < 2) {
        // One finger: the synthesised mouse events pan.
        m_pinching = false;
        event->ignore();
        return;
    }
    const QPointF a = points[0].position(), b = points[1].position();
    const QPointF mid = (a + b) / 2;
    // At least 1 px, so that the ratio below neither divides by zero nor takes the logarithm of
    // zero.
    const double distance = std::max(1.0, QLineF(a, b).length());
    if (!m_pinching || event->type() == QEvent::TouchBegin) {
        m_animation.stop();
        m_pinching = true;
        m_pinchStartDistance = distance;
        m_pinchStartZoom = zoom();
        m_pinchLastMid = mid;
    } else {
        m_camera.panBy(mid - m_pinchLastMid);
        // Doubling the distance, say from 100 to 200 px, adds log2(2) = 1 level. The zoom is
        // measured from the start of the pinch, so clamping builds up no drift, while the pan goes
        // from event to event.
        m_camera.zoomAround(mid, clampZoom(m_pinchStartZoom + std::log2(distance / m_pinchStartDistance)));
        m_pinchLastMid = mid;
        changed();
    }
    if (event->type() == QEvent::TouchEnd)
        m_pinching = false;
    event->accept();
}
