#pragma once

#include <QPointF>
#include <QSizeF>

#include <cmath>
#include <numbers>
#include <vector>

/** Web Mercator (EPSG:3857) over the unit square: x grows east, y grows south, both 0..1. */
namespace geo {

constexpr double kTileSize = 256.0;
/** The latitude where the square world ends; beyond it the projection diverges. */
constexpr double kMaxLatitude = 85.0511287798066;

struct LatLng
{
    double lat = 0;
    double lng = 0;
    friend bool operator==(const LatLng &, const LatLng &) = default;
};

/** Edges of a geographic rectangle in degrees. */
struct GeoBounds
{
    double north = 0;
    double south = 0;
    double east = 0;
    double west = 0;
};

[[nodiscard]] inline double lngToX(double lng) { return lng / 360.0 + 0.5; }

[[nodiscard]] inline double latToY(double lat)
{
    const double s = std::sin(lat * std::numbers::pi / 180.0);
    const double y = 0.5 - 0.25 * std::log((1 + s) / (1 - s)) / std::numbers::pi;
    return y < 0 ? 0 : (y > 1 ? 1 : y);
}

[[nodiscard]] inline double xToLng(double x) { return (x - 0.5) * 360.0; }

[[nodiscard]] inline double yToLat(double y)
{
    const double y2 = (180.0 - y * 360.0) * std::numbers::pi / 180.0;
    return 360.0 * std::atan(std::exp(y2)) / std::numbers::pi - 90.0;
}

/** Side of the whole world in pixels at a (fractional) zoom. */
[[nodiscard]] inline double worldSize(double zoom) { return kTileSize * std::exp2(zoom); }

/** Rounds halves away from zero, as the interface does for zoom levels shown or sent. */
[[nodiscard]] inline int roundHalfAway(double v) { return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

/** The camera of a flat map: a centre, a fractional zoom and the viewport in pixels; no rotation. */
class Camera
{
public:
    Camera() = default;
    Camera(LatLng center, double zoom, QSizeF viewport) : m_center(center), m_zoom(zoom), m_viewport(viewport) {}

    [[nodiscard]] LatLng center() const { return m_center; }
    [[nodiscard]] double zoom() const { return m_zoom; }
    [[nodiscard]] QSizeF viewport() const { return m_viewport; }
    void setCenter(LatLng c);
    void setZoom(double z) { m_zoom = z; }
    void setViewport(QSizeF s) { m_viewport = s; }

    /** The centre in world pixels at the current zoom. */
    [[nodiscard]] QPointF centerPixel() const;
    [[nodiscard]] QPointF toScreen(LatLng p) const;
    [[nodiscard]] LatLng fromScreen(QPointF p) const;
    [[nodiscard]] GeoBounds visibleBounds() const;

    /** Moves the map content by a screen offset (a drag of (dx, dy) moves the centre the other way). */
    void panBy(QPointF delta);
    /** Changes the zoom while the geographic point under the screen point stays put. */
    void zoomAround(QPointF screenPoint, double newZoom);

private:
    LatLng m_center;
    double m_zoom = 0;
    QSizeF m_viewport;
};

/** The camera that shows a rectangle whole inside a viewport, less a margin on every side. */
struct Fit
{
    LatLng center;
    double zoom = 0;
};
[[nodiscard]] Fit fitBounds(const GeoBounds &bounds, QSizeF viewport, double margin, double minZoom, double maxZoom);

/** The smallest rectangle holding all points; empty input gives a zero rectangle. */
[[nodiscard]] GeoBounds boundsOf(const std::vector<LatLng> &points);

/**
 * Screen offsets, from a cluster's centre, where its members are spread when they cannot be told
 * apart by zooming: a circle for a few, a spiral from `spiralFrom` members on, so legs never overlap.
 */
[[nodiscard]] std::vector<QPointF> fanOutOffsets(int count, double circleRadius = 40, int spiralFrom = 9);

} // namespace geo
