#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

class QQuickTextDocument;

/**
 * The line height of a TextEdit's text, which the item has no property for: every block of its
 * document gets the proportional height `factor` (1.4 reads as 140 % of the font's line), again
 * whenever the text changes.
 */
class LineHeight : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(double factor READ factor WRITE setFactor NOTIFY changed)
public:
    explicit LineHeight(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    [[nodiscard]] double factor() const { return m_factor; }
    void setFactor(double factor);
    /** The proportional height of the target's first block, in per cent (tests). */
    Q_INVOKABLE double appliedPercent() const;

signals:
    void changed();

private slots:
    void apply();

private:
    [[nodiscard]] QQuickTextDocument *document() const;

    QPointer<QQuickItem> m_target;
    QMetaObject::Connection m_textChanged;
    double m_factor = 1.0;
    bool m_applying = false;
};
