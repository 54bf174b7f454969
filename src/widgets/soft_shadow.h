#pragma once

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QSize>

#include <cmath>

/**
 * The alpha of a rounded rectangle blurred with a Gaussian of `sigma`, `margin` pixels of room on
 * every side (all in device pixels). Built from three box passes each way, so it costs the same for
 * any blur; kept apart from drawing so it can be checked.
 */
[[nodiscard]] QImage blurredRoundedRect(QSize shape, double cornerRadius, double sigma, int margin);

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
 */
class ShadowPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double cornerRadius MEMBER m_corner NOTIFY changed)
    Q_PROPERTY(double blur MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(double extent READ extent NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
public:
    explicit ShadowPainter(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
    /** Three deviations, where the Gaussian has faded to nothing visible. */
    [[nodiscard]] double extent() const { return std::ceil(3 * blurSigma(m_blur)) + 1; }
signals:
    void changed();

private:
    double m_corner = 0, m_blur = 0;
    QColor m_color = Qt::black;
};
