#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

/**
 * The size of the narrow layout's business sheet, as a fraction of the height it may use: it starts
 * at the middle size, follows drags between the smallest and the tallest size, settles on the
 * nearest of the three sizes on release (a fling goes one size on in its direction) and asks once
 * for the card to close when it gets down to the closing size.
 */
class SheetSnap : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
public:
    static constexpr double kMin = 0.18;
    static constexpr double kMiddle = 0.58;
    static constexpr double kMax = 0.92;
    static constexpr double kCloseAt = 0.185;
    /** Faster than this (fractions of the height per second) a release counts as a fling. */
    static constexpr double kFlingSpeed = 1.2;

    explicit SheetSnap(QObject *parent = nullptr);

    [[nodiscard]] double size() const { return m_size; }
    /** Clamped to the smallest and tallest size. */
    void setSize(double size);
    [[nodiscard]] bool closing() const { return m_closing; }

    /** A drag moved the sheet's top by delta (positive = taller), as a fraction. */
    Q_INVOKABLE void dragBy(double delta);
    /** The drag ended with this speed (positive = growing): settles on a snap size. */
    Q_INVOKABLE void release(double speed = 0);
    /** Back to the start for another business. */
    Q_INVOKABLE void reset();

    /** The snap size a release at size with speed settles on. */
    [[nodiscard]] static double snapFor(double size, double speed);

signals:
    void sizeChanged();
    void closingChanged();
    /** The sheet reached the closing size: emitted once, after the current event. */
    void closeRequested();

private:
    double m_size = kMiddle;
    bool m_closing = false;
};
