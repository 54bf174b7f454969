/*
 * Declares a painted item whose path, colour and width are set from QML and whose size and
 * projection come from the parent view.
 */
#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>

class MapView;

/** A line through coordinates on a MapView (its parent item); path entries are {lat, lng} maps. */
class MapPolyline : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY styleChanged)
    Q_PROPERTY(double lineWidth MEMBER m_width NOTIFY styleChanged)

public:
    explicit MapPolyline(QQuickItem *parent = nullptr);
    [[nodiscard]] QVariantList path() const { return m_path; }
    void setPath(const QVariantList &path);
    void paint(QPainter *painter) override;

signals:
    void pathChanged();
    void styleChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    /* Becomes null by itself when the view is destroyed, which paint() checks for. */
    QPointer<MapView> m_view;
    QVariantList m_path;
    QColor m_color = QColor(0x22, 0xd3, 0xee);
    double m_width = 4;
    /* Kept so that a change of parent can cut the link to the former view's camera. */
    QMetaObject::Connection m_connection;
};
