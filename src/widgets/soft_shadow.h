#pragma once

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSize>

#include <cmath>
#include <vector>

/**
 * The alpha of a rounded rectangle blurred with a Gaussian of `sigma`, `margin` pixels of room on
 * every side (all in device pixels). Built from three box passes each way, so it costs the same for
 * any blur; kept apart from drawing so it can be checked.
 */
[[nodiscard]] QImage blurredRoundedRect(QSize shape, double cornerRadius, double sigma, int margin);

/**
 * One axis of a blurred rounded rectangle cut into pieces: where a piece goes in the full image
 * and which pixels of the small image fill it (a one-pixel line stretched over the middle, where
 * the full image stays the same along the axis).
 */
struct ShadowSpan
{
    int at = 0, length = 0;     // in the full image
    int from = 0, reach = 0;    // in the small image
    friend bool operator==(const ShadowSpan &, const ShadowSpan &) = default;
};

/**
 * blurredRoundedRect() of a shape no longer on each axis than its corners and blur need, and the
 * pieces that make the full image of `shape` from it: each full pixel is the small image's pixel
 * of its spans. Far less to blur, keep and draw for a large card than the full image.
 */
struct ShadowPatches
{
    QImage image;
    std::vector<ShadowSpan> columns, rows;
};
[[nodiscard]] ShadowPatches blurredRoundedRectPatches(QSize shape, double cornerRadius, double sigma, int margin);

/** The Gaussian deviation a design blur radius stands for. */
[[nodiscard]] constexpr double blurSigma(double blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

/**
 * A soft drop shadow of a rounded rectangle drawn with the painter alone, so the software scene
 * graph draws it as well as the hardware one (which a shader blur would not). The shape sits
 * `extent` pixels in from every edge of the item, room for the blur to fade out; the blurred
 * images are cached per size, corner, blur and colour, so moving or repainting costs one image draw.
 * The image is the small one of blurredRoundedRectPatches(), drawn in its pieces as the item's
 * texture: nothing is blurred, painted or copied at the item's full size (the software scene graph
 * painted a painted item into a picture of its size, then copied it).
 */
class ShadowPainter : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double cornerRadius MEMBER m_corner NOTIFY changed)
    Q_PROPERTY(double blur MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(double extent READ extent NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
public:
    explicit ShadowPainter(QQuickItem *parent = nullptr);
    /** The tinted blur's pieces for the item's current size; a null image when nothing is drawn. */
    [[nodiscard]] ShadowPatches shadowPatches() const;
    /** Three deviations, where the Gaussian has faded to nothing visible. */
    [[nodiscard]] double extent() const { return std::ceil(3 * blurSigma(m_blur)) + 1; }
signals:
    void changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    double m_corner = 0, m_blur = 0;
    QColor m_color = Qt::black;
};
