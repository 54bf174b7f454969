#include "sheet_snap.h"

#include <QMetaObject>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr std::array kSizes{SheetSnap::kMin, SheetSnap::kMiddle, SheetSnap::kMax};
}

SheetSnap::SheetSnap(QObject *parent) : QObject(parent) {}

void SheetSnap::setSize(double size)
{
    size = std::clamp(size, kMin, kMax);
    if (size != m_size) {
        m_size = size;
        emit sizeChanged();
    }
    if (!m_closing && m_size <= kCloseAt) {
        m_closing = true;
        emit closingChanged();
        QMetaObject::invokeMethod(this, &SheetSnap::closeRequested, Qt::QueuedConnection);
    }
}

void SheetSnap::dragBy(double delta)
{
    setSize(m_size + delta);
}

double SheetSnap::snapFor(double size, double speed)
{
    if (std::abs(speed) >= kFlingSpeed) {
        if (speed > 0) {
            const auto up = std::find_if(kSizes.begin(), kSizes.end(), [&](double s) { return s > size + 1e-9; });
            return up != kSizes.end() ? *up : kMax;
        }
        const auto down = std::find_if(kSizes.rbegin(), kSizes.rend(), [&](double s) { return s < size - 1e-9; });
        return down != kSizes.rend() ? *down : kMin;
    }
    return *std::min_element(kSizes.begin(), kSizes.end(),
                             [&](double a, double b) { return std::abs(a - size) < std::abs(b - size); });
}

void SheetSnap::release(double speed)
{
    setSize(snapFor(m_size, speed));
}

void SheetSnap::reset()
{
    m_closing = false;
    emit closingChanged();
    m_size = kMiddle;
    emit sizeChanged();
}
