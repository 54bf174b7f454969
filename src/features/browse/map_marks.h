#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QRgb>
#include <QString>

/** Counts and sizes of the cluster rings, apart from drawing so they can be checked. */
namespace ClusterRing {
/** The count as the ring shows it: 999, 1,5k (1.5k in English), 16k. */
[[nodiscard]] QString compact(qint64 n, bool english);
/** Ring diameter in px: 32/36 on narrow screens (below 600 px), 36/42/48 on wider ones. */
[[nodiscard]] int diameter(qint64 total, bool narrow);

struct Arc
{
    double start; // radians, from 3 o'clock, clockwise on screen
    double sweep;
    QRgb color;
    friend bool operator==(const Arc &, const Arc &) = default;
};
/** Clients, rejected, then the rest, from 12 o'clock clockwise; empty segments skipped. */
[[nodiscard]] QList<Arc> arcs(qint64 total, qint64 client, qint64 rejected);

inline constexpr QRgb kClientColor = 0xFF2FBF71;
inline constexpr QRgb kRejectedColor = 0xFFE5484D;
inline constexpr QRgb kRestColor = 0xFF9AA0AE;
} // namespace ClusterRing

/** The zoom a server cluster tap moves to: two levels in, at most 18 for many, at least 15 for one. */
[[nodiscard]] double zoomIntoZoom(double currentZoom, bool singleBusiness);

/** The ring of a cluster: soft shadow, three status arcs, inner disc. */
class RingPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // Counts as QML's int: the cluster's marker hands them over as such.
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY changed)
    Q_PROPERTY(int client READ client WRITE setClient NOTIFY changed)
    Q_PROPERTY(int rejected READ rejected WRITE setRejected NOTIFY changed)
    Q_PROPERTY(QColor innerColor MEMBER m_inner NOTIFY changed)
public:
    explicit RingPainter(QQuickItem *parent = nullptr);
    [[nodiscard]] int total() const { return m_total; }
    [[nodiscard]] int client() const { return m_client; }
    [[nodiscard]] int rejected() const { return m_rejected; }
    void setTotal(int v);
    void setClient(int v);
    void setRejected(int v);
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    int m_total = 0, m_client = 0, m_rejected = 0;
    QColor m_inner;
};

/**
 * A round marker body: optional halo, a blurred drop shadow, a solid or two-colour fill and a
 * border, all inside the item with room left for the shadow.
 */
class MarkerDisc : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double diameter MEMBER m_diameter NOTIFY changed)
    Q_PROPERTY(QColor fillColor MEMBER m_fill NOTIFY changed)
    Q_PROPERTY(QColor gradientTo MEMBER m_gradientTo NOTIFY changed)
    Q_PROPERTY(QColor borderColor MEMBER m_border NOTIFY changed)
    Q_PROPERTY(double borderWidth MEMBER m_borderWidth NOTIFY changed)
    Q_PROPERTY(QColor haloColor MEMBER m_halo NOTIFY changed)
    Q_PROPERTY(double haloWidth MEMBER m_haloWidth NOTIFY changed)
    Q_PROPERTY(QColor shadowColor MEMBER m_shadow NOTIFY changed)
    Q_PROPERTY(double shadowOffsetY MEMBER m_shadowDy NOTIFY changed)
    Q_PROPERTY(double shadowBlur MEMBER m_shadowBlur NOTIFY changed)
public:
    explicit MarkerDisc(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
signals:
    void changed();

private:
    double m_diameter = 32;
    QColor m_fill, m_gradientTo, m_border, m_halo, m_shadow;
    double m_borderWidth = 2, m_haloWidth = 0, m_shadowDy = 0, m_shadowBlur = 0;
};

/** The map marks' helpers for QML. */
class MapMarks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString compact(qint64 n) const;
    Q_INVOKABLE int ringDiameter(qint64 total, bool narrow) const { return ClusterRing::diameter(total, narrow); }
    Q_INVOKABLE double zoomInto(double currentZoom, bool singleBusiness) const { return zoomIntoZoom(currentZoom, singleBusiness); }
};
