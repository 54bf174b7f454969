#include "soft_shadow.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Widths of three successive box filters whose sum approximates a Gaussian of sigma.
std::array<int, 3> boxWidths(double sigma)
{
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4));
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i)
        widths[i] = i < m ? lower : upper;
    return widths;
}

// One running-sum box pass over a line of `count` values `stride` apart; outside reads as zero.
void boxLine(uchar *line, int count, qsizetype stride, int radius, std::vector<int> &scratch)
{
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        scratch[size_t(i)] = line[i * stride];
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int i = 0; i <= std::min(radius, count - 1); ++i)
        sum += scratch[size_t(i)];
    for (int i = 0; i < count; ++i) {
        line[i * stride] = uchar((sum + width / 2) / width);
        const int in = i + radius + 1;
        const int out = i - radius;
        if (in < count)
            sum += scratch[size_t(in)];
        if (out >= 0)
            sum -= scratch[size_t(out)];
    }
}

} // namespace

QImage blurredRoundedRect(QSize shape, double cornerRadius, double sigma, int margin)
{
    QImage alpha(shape.width() + 2 * margin, shape.height() + 2 * margin, QImage::Format_Alpha8);
    alpha.fill(0);
    if (shape.isEmpty())
        return alpha;
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const double corner = std::clamp(cornerRadius, 0.0, std::min(shape.width(), shape.height()) / 2.0);
        p.drawRoundedRect(QRectF(margin, margin, shape.width(), shape.height()), corner, corner);
    }
    if (sigma <= 0)
        return alpha;
    std::vector<int> scratch;
    uchar *bits = alpha.bits();
    const qsizetype bpl = alpha.bytesPerLine();
    for (int width : boxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        for (int y = 0; y < alpha.height(); ++y)
            boxLine(bits + y * bpl, alpha.width(), 1, radius, scratch);
        for (int x = 0; x < alpha.width(); ++x)
            boxLine(bits + x, alpha.height(), bpl, radius, scratch);
    }
    return alpha;
}

ShadowPainter::ShadowPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &ShadowPainter::changed, this, [this] { update(); });
}

void ShadowPainter::paint(QPainter *painter)
{
    if (m_color.alpha() == 0)
        return;
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int margin = int(std::ceil(extent() * dpr));
    const QSize shape(int(std::round(width() * dpr)) - 2 * margin, int(std::round(height() * dpr)) - 2 * margin);
    if (shape.width() <= 0 || shape.height() <= 0)
        return;

    // Cards share a handful of sizes, so a small cache saves nearly every blur.
    static QCache<QString, QImage> cache(64 * 1024 * 1024);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6").arg(shape.width()).arg(shape.height())
                            .arg(m_corner * dpr).arg(m_blur * dpr).arg(margin).arg(m_color.rgba(), 0, 16);
    QImage *image = cache.object(key);
    if (!image) {
        const QImage alpha = blurredRoundedRect(shape, m_corner * dpr, blurSigma(m_blur) * dpr, margin);
        auto *tinted = new QImage(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        const QRgb base = qPremultiply(m_color.rgba());
        // The colour at each of the 256 alpha levels.
        std::array<QRgb, 256> shades{};
        for (int a = 0; a < 256; ++a)
            shades[size_t(a)] = qRgba(qRed(base) * a / 255, qGreen(base) * a / 255, qBlue(base) * a / 255,
                                      qAlpha(base) * a / 255);
        for (int y = 0; y < alpha.height(); ++y) {
            const uchar *in = alpha.constScanLine(y);
            auto *out = reinterpret_cast<QRgb *>(tinted->scanLine(y));
            for (int x = 0; x < alpha.width(); ++x)
                out[x] = shades[in[x]];
        }
        tinted->setDevicePixelRatio(dpr);
        image = tinted;
        cache.insert(key, tinted, int(std::min<qsizetype>(tinted->sizeInBytes(), INT_MAX)));
        image = cache.object(key);
        if (!image)
            return;
    }
    painter->drawImage(QRectF(0, 0, width(), height()), *image);
}
