/*
 * Maps geographic positions to screen pixels and back, moves a camera, and works out views and
 * offsets for groups of points. The conversions pass through the unit square, scaled by the world
 * size at the current zoom and measured from the centre pixel. Both camera moves end in setCenter,
 * so its latitude limit holds for them too. Longitudes are not wrapped, so a view across the date
 * line gives edges past ±180.
 */
#include "geo.h"

#include <algorithm>

namespace geo {

void Camera::setCenter(LatLng c)
{
    c.lat = std::clamp(c.lat, -kMaxLatitude, kMaxLatitude);
    m_center = c;
}

QPointF Camera::centerPixel() const
{
    const double ws = worldSize(m_zoom);
    return {lngToX(m_center.lng) * ws, latToY(m_center.lat) * ws};
}

QPointF Camera::toScreen(LatLng p) const
{
    const double ws = worldSize(m_zoom);
    const QPointF c = centerPixel();
    return {lngToX(p.lng) * ws - c.x() + m_viewport.width() / 2, latToY(p.lat) * ws - c.y() + m_viewport.height() / 2};
}

LatLng Camera::fromScreen(QPointF p) const
{
    const double ws = worldSize(m_zoom);
    const QPointF c = centerPixel();
    const double x = (c.x() + p.x() - m_viewport.width() / 2) / ws;
    const double y = (c.y() + p.y() - m_viewport.height() / 2) / ws;
    return {yToLat(y), xToLng(x)};
}

GeoBounds Camera::visibleBounds() const
{
    const LatLng nw = fromScreen({0, 0});
    const LatLng se = fromScreen({m_viewport.width(), m_viewport.height()});
    return {nw.lat, se.lat, se.lng, nw.lng};
}

void Camera::panBy(QPointF delta)
{
    const QPointF mid(m_viewport.width() / 2, m_viewport.height() / 2);
    // The point to bring to the middle lies opposite the drag: for (100, 0), the one 100 pixels
    // left of it.
    setCenter(fromScreen(mid - delta));
}

void Camera::zoomAround(QPointF screenPoint, double newZoom)
{
    // The anchor must be read before the zoom changes, since fromScreen depends on m_zoom.
    const LatLng anchor = fromScreen(screenPoint);
    m_zoom = newZoom;
    // Put the anchor back under the same screen point.
    const QPointF now = toScreen(anchor);
    panBy(screenPoint - now);
}

Fit fitBounds(const GeoBounds &b, QSizeF viewport, double margin, double minZoom, double maxZoom)
{
    const double x0 = lngToX(b.west), x1 = lngToX(b.east);
    const double y0 = latToY(b.north), y1 = latToY(b.south);
    // The middle is taken in projected units, because the projection stretches latitudes and their
    // average would sit off centre on screen.
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double w = std::max(1.0, viewport.width() - 2 * margin);
    const double h = std::max(1.0, viewport.height() - 2 * margin);
    const double dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    double zoom = maxZoom;
    if (dx > 0 || dy > 0) {
        // An axis without extent offers maxZoom, leaving the choice to the other. With 512 usable
        // pixels, a dx of 0.5 gives log2(512 / 128) = 2.
        const double zx = dx > 0 ? std::log2(w / (dx * kTileSize)) : maxZoom;
        const double zy = dy > 0 ? std::log2(h / (dy * kTileSize)) : maxZoom;
        zoom = std::min(zx, zy);
    }
    zoom = std::clamp(zoom, minZoom, maxZoom);
    return {{yToLat(cy), xToLng(cx)}, zoom};
}

GeoBounds boundsOf(const std::vector<LatLng> &points)
{
    if (points.empty())
        return {};
    // Starting from the first point keeps (0, 0) out of the rectangle.
    GeoBounds b{points[0].lat, points[0].lat, points[0].lng, points[0].lng};
    for (const LatLng &p : points) {
        b.north = std::max(b.north, p.lat);
        b.south = std::min(b.south, p.lat);
        b.east = std::max(b.east, p.lng);
        b.west = std::min(b.west, p.lng);
    }
    return b;
}

std::vector<QPointF> fanOutOffsets(int count, double circleRadius, int spiralFrom)
{
    std::vector<QPointF> out;
    if (count <= 0)
        return out;
    out.reserve(size_t(count));
    if (count < spiralFrom) {
        // Start at 12 o'clock so two members sit above each other, not at an arbitrary slant.
        for (int i = 0; i < count; ++i) {
            const double a = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / count;
            out.emplace_back(circleRadius * std::cos(a), circleRadius * std::sin(a));
        }
        return out;
    }
    // An Archimedean spiral whose successive members keep a fixed arc distance apart.
    const double separation = 28;
    double radius = circleRadius / 2;
    double angle = 0;
    for (int i = 0; i < count; ++i) {
        // With the default radius of 40 the spiral starts at 20, so the first angle is 28 / 20 =
        // 1.4 radians. Adding it first also keeps the division by the angle below from being one
        // by zero.
        angle += separation / radius + i * 0.0005;
        out.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
        radius += 2 * std::numbers::pi * 5 / angle;
    }
    return out;
}

} // namespace geo
