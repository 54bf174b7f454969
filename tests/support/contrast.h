#pragma once

// WCAG contrast of a text colour on a ground, shared by the theme's table check and the checks
// of what the components really draw.
#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace Contrast {

inline double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

inline double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

/** A translucent colour as drawn over an opaque one. */
inline QColor over(const QColor &top, const QColor &under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

inline double ratio(const QColor &text, const QColor &ground)
{
    const double a = luminance(over(text, ground)), b = luminance(ground);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

/**
 * How well what is drawn inside an area of a grab stands out from the ground at the middle of the
 * area's left edge: the contrast of its most distinct pixel (a glyph's or a label's full colour).
 */
inline double bestInside(const QImage &image, const QRect &area, int inset = 4)
{
    const QColor ground = image.pixelColor(area.left() + 3, area.center().y());
    double best = 1;
    for (int y = area.top() + inset; y < area.bottom() - inset; ++y)
        for (int x = area.left() + inset + 2; x < area.right() - inset - 2; ++x)
            best = std::max(best, ratio(image.pixelColor(x, y), ground));
    return best;
}

} // namespace Contrast
