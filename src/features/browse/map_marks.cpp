#include "map_marks.h"

#include "i18n.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ClusterRing {

QString compact(qint64 n, bool english)
{
    if (n < 1000)
        return QString::number(n);
    if (n < 10000) {
        // One decimal of thousands, rounded as the number reads (1049 -> 1, 1050 -> 1.1).
        const qint64 tenths = (n + 50) / 100;
        QString text = QString::number(tenths / 10);
        if (tenths % 10 != 0)
            text += (english ? QStringLiteral(".") : QStringLiteral(",")) + QString::number(tenths % 10);
        return text + u'k';
    }
    return QString::number((n + 500) / 1000) + u'k';
}

int diameter(qint64 total, bool narrow)
{
    if (narrow)
        return total < 100 ? 32 : 36;
    if (total < 20)
        return 36;
    return total < 100 ? 42 : 48;
}

QList<Arc> arcs(qint64 total, qint64 client, qint64 rejected)
{
    QList<Arc> out;
    if (total <= 0)
        return out;
    double start = -std::numbers::pi / 2;
    const std::pair<qint64, QRgb> segments[] = {{client, kClientColor}, {rejected, kRejectedColor}, {total - client - rejected, kRestColor}};
    for (const auto &[count, color] : segments) {
        if (count <= 0)
            continue;
        const double sweep = 2 * std::numbers::pi * double(count) / double(total);
        out.append({start, sweep, color});
        start += sweep;
    }
    return out;
}

} // namespace ClusterRing

double zoomIntoZoom(double currentZoom, bool singleBusiness)
{
    const double target = currentZoom + 2;
    return singleBusiness ? std::max(target, 15.0) : std::min(target, 18.0);
}

QString MapMarks::compact(qint64 n) const { return ClusterRing::compact(n, I18n::isEnglish()); }

RingPainter::RingPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &RingPainter::changed, this, [this] { update(); });
}

void RingPainter::setTotal(int v)
{
    if (v != m_total) {
        m_total = v;
        emit changed();
    }
}

void RingPainter::setClient(int v)
{
    if (v != m_client) {
        m_client = v;
        emit changed();
    }
}

void RingPainter::setRejected(int v)
{
    if (v != m_rejected) {
        m_rejected = v;
        emit changed();
    }
}

namespace {

// A soft disc: a radial fade standing in for a Gaussian blur of the given sigma.
void softDisc(QPainter *p, QPointF centre, double radius, double blur, QColor color)
{
    const double outer = radius + 2 * blur;
    QRadialGradient g(centre, outer);
    const double inner = std::max(0.0, (radius - blur) / outer);
    g.setColorAt(0, color);
    g.setColorAt(inner, color);
    QColor clear = color;
    clear.setAlpha(0);
    g.setColorAt(1, clear);
    p->setPen(Qt::NoPen);
    p->setBrush(g);
    p->drawEllipse(centre, outer, outer);
}

} // namespace

void RingPainter::paint(QPainter *p)
{
    p->setRenderHint(QPainter::Antialiasing);
    const double w = std::min(width(), height());
    const QPointF c(width() / 2, height() / 2);
    softDisc(p, c, w / 2 - 2, 2, QColor::fromRgba(0x26000000));
    const double r = w / 2 - 3;
    const QRectF square(c.x() - r, c.y() - r, 2 * r, 2 * r);
    for (const ClusterRing::Arc &a : ClusterRing::arcs(m_total, m_client, m_rejected)) {
        p->setPen(QPen(QColor::fromRgba(a.color), 3, Qt::SolidLine, Qt::FlatCap));
        p->setBrush(Qt::NoBrush);
        // QPainter counts sixteenths of a degree, anticlockwise: negate for clockwise.
        p->drawArc(square, int(std::lround(-a.start * 180 / std::numbers::pi * 16)),
                   int(std::lround(-a.sweep * 180 / std::numbers::pi * 16)));
    }
    p->setPen(Qt::NoPen);
    p->setBrush(m_inner);
    p->drawEllipse(c, w / 2 - 6, w / 2 - 6);
}

MarkerDisc::MarkerDisc(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &MarkerDisc::changed, this, [this] { update(); });
}

void MarkerDisc::paint(QPainter *p)
{
    p->setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2, height() / 2);
    const double r = m_diameter / 2;
    if (m_haloWidth > 0 && m_halo.alpha() > 0) {
        p->setPen(Qt::NoPen);
        p->setBrush(m_halo);
        p->drawEllipse(c, r + m_haloWidth, r + m_haloWidth);
    }
    if (m_shadow.alpha() > 0)
        softDisc(p, c + QPointF(0, m_shadowDy), r, m_shadowBlur / 2, m_shadow);
    if (m_gradientTo.isValid() && m_gradientTo.alpha() > 0) {
        QLinearGradient g(c.x() - r, 0, c.x() + r, 0);
        g.setColorAt(0, m_fill);
        g.setColorAt(1, m_gradientTo);
        p->setBrush(g);
    } else {
        p->setBrush(m_fill);
    }
    if (m_borderWidth > 0) {
        p->setPen(QPen(m_border, m_borderWidth));
        p->drawEllipse(c, r - m_borderWidth / 2, r - m_borderWidth / 2);
    } else {
        p->setPen(Qt::NoPen);
        p->drawEllipse(c, r, r);
    }
}
