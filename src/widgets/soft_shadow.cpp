#include "soft_shadow.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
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

namespace {

// The spans of one axis: `full` pixels from `small` ones whose first and last `edge` differ.
std::vector<ShadowSpan> spans(int full, int small, int edge)
{
    if (full == small)
        return {{0, full, 0, full}};
    return {{0, edge, 0, edge}, {edge, full - 2 * edge, edge, 1}, {full - edge, edge, small - edge, edge}};
}

} // namespace

ShadowPatches blurredRoundedRectPatches(QSize shape, double cornerRadius, double sigma, int margin)
{
    // A full pixel depends on the shape within the blur's reach of it: where that holds only
    // straight edges, it equals its neighbour along the edge. The small shape keeps the corners,
    // the reach on both sides of them and a few equal lines in the middle.
    int reach = 0;
    if (sigma > 0) {
        for (int width : boxWidths(sigma))
            reach += (width - 1) / 2;
    }
    const double corner = std::clamp(cornerRadius, 0.0, std::min(shape.width(), shape.height()) / 2.0);
    const int keep = int(std::ceil(corner)) + reach + 2;
    const auto side = [keep](int length) { return std::min(length, 2 * keep + 3); };
    const QSize small(side(shape.width()), side(shape.height()));
    ShadowPatches patches;
    patches.image = blurredRoundedRect(small, cornerRadius, sigma, margin);
    patches.columns = spans(shape.width() + 2 * margin, small.width() + 2 * margin, margin + keep + 1);
    patches.rows = spans(shape.height() + 2 * margin, small.height() + 2 * margin, margin + keep + 1);
    return patches;
}

ShadowPainter::ShadowPainter(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &ShadowPainter::changed, this, [this] { update(); });
}

void ShadowPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

namespace {

// Cards share a handful of sizes, so a small cache saves nearly every blur.
QCache<QString, ShadowPatches> &shadowCache()
{
    static QCache<QString, ShadowPatches> cache(64 * 1024 * 1024);
    return cache;
}

} // namespace

ShadowPatches ShadowPainter::shadowPatches() const
{
    if (m_color.alpha() == 0)
        return {};
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int margin = int(std::ceil(extent() * dpr));
    const QSize shape(int(std::round(width() * dpr)) - 2 * margin, int(std::round(height() * dpr)) - 2 * margin);
    if (shape.width() <= 0 || shape.height() <= 0)
        return {};
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6").arg(shape.width()).arg(shape.height())
                            .arg(m_corner * dpr).arg(m_blur * dpr).arg(margin).arg(m_color.rgba(), 0, 16);
    if (const ShadowPatches *cached = shadowCache().object(key))
        return *cached;
    ShadowPatches patches = blurredRoundedRectPatches(shape, m_corner * dpr, blurSigma(m_blur) * dpr, margin);
    const QImage &alpha = patches.image;
    QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb base = qPremultiply(m_color.rgba());
    // The colour at each of the 256 alpha levels.
    std::array<QRgb, 256> shades{};
    for (int a = 0; a < 256; ++a)
        shades[size_t(a)] = qRgba(qRed(base) * a / 255, qGreen(base) * a / 255, qBlue(base) * a / 255,
                                  qAlpha(base) * a / 255);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *in = alpha.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(tinted.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x)
            out[x] = shades[in[x]];
    }
    patches.image = tinted;
    shadowCache().insert(key, new ShadowPatches(patches), int(std::min<qsizetype>(tinted.sizeInBytes(), INT_MAX)));
    return patches;
}

namespace {

// The shadow's pieces under a node that owns their texture, so that all go together.
struct ShadowNode : QSGNode
{
    std::unique_ptr<QSGTexture> texture;
    QString shown; // which picture the texture holds
};

} // namespace

QSGNode *ShadowPainter::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<ShadowNode *>(old);
    const ShadowPatches patches = shadowPatches();
    const QImage &image = patches.image;
    if (image.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new ShadowNode;
    const QString shown = QStringLiteral("%1x%2/%3").arg(image.width()).arg(image.height()).arg(image.cacheKey());
    if (shown != node->shown || !node->texture) {
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(image));
        for (QSGNode *child = node->firstChild(); child; child = child->nextSibling())
            static_cast<QSGImageNode *>(child)->setTexture(texture.get());
        node->texture = std::move(texture);
        node->shown = shown;
    }
    const int count = int(patches.columns.size() * patches.rows.size());
    while (node->childCount() > count)
        delete node->lastChild(); // a node's destructor takes it out of its parent
    while (node->childCount() < count) {
        QSGImageNode *piece = window()->createImageNode();
        piece->setTexture(node->texture.get());
        node->appendChildNode(piece);
    }
    // The image's pixels are the window's (its device pixel ratio), the pieces' places the item's.
    const double dpr = window()->effectiveDevicePixelRatio();
    const QSGTexture::Filtering filtering = smooth() ? QSGTexture::Linear : QSGTexture::Nearest;
    auto *piece = static_cast<QSGImageNode *>(node->firstChild());
    for (const ShadowSpan &row : patches.rows) {
        for (const ShadowSpan &column : patches.columns) {
            piece->setRect(QRectF(column.at / dpr, row.at / dpr, column.length / dpr, row.length / dpr));
            piece->setSourceRect(QRectF(column.from, row.from, column.reach, row.reach));
            piece->setFiltering(filtering);
            piece = static_cast<QSGImageNode *>(piece->nextSibling());
        }
    }
    return node;
}
