/*
 * Strokes the path as one line that follows the camera. No screen positions are stored: paint()
 * projects each coordinate through the view again, so a change of path, style or camera only has
 * to request a repaint.
 */
#include "map_polyline.h"

#include "map_view.h"

#include <QPainter>
#include <QPainterPath>

MapPolyline::MapPolyline(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Colour and width are written straight to their members, so their notify signal is the one
    // place to hook the repaint.
    connect(this, &MapPolyline::styleChanged, this, [this] { update(); });
}

void MapPolyline::setPath(const QVariantList &path)
{
    m_path = path;
    update();
    emit pathChanged();
}

void MapPolyline::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickPaintedItem::itemChange(change, data);
    if (change != ItemParentHasChanged)
        return;
    disconnect(m_connection);
    m_view = qobject_cast<MapView *>(data.item);
    if (!m_view)
        return;
    m_connection = connect(m_view, &MapView::cameraChanged, this, [this] {
        setSize(m_view->size());
        update();
    });
    // The painted surface is as large as the item, so it has to match the view.
    setSize(m_view->size());
}

void MapPolyline::paint(QPainter *painter)
{
    // A single point makes no line.
    if (!m_view || m_path.size() < 2)
        return;
    QPainterPath line;
    for (qsizetype i = 0; i < m_path.size(); ++i) {
        const QVariantMap p = m_path[i].toMap();
        const QPointF at = m_view->toScreen(p.value(QStringLiteral("lat")).toDouble(), p.value(QStringLiteral("lng")).toDouble());
        if (i == 0)
            line.moveTo(at);
        else
            line.lineTo(at);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_color, m_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(line);
}
