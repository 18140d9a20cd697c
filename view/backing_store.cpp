// The frame's pixels in Qt's backing store, and the rows the store cleared before a paint.
#include "view/backing_store.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kelmora {
namespace {

// Rows a = [top, bottom) and b overlap or touch.
bool Touch(const PixelBand& a, const PixelBand& b) {
    // Bounds that merely meet count too: [0, 4) and [4, 8) become one band.
    return a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

PixelSurface BackingStorePixels(QPainter& painter, qreal ratio, int deviceWidth, int deviceHeight) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    // The cast below is valid only for an image device; a painter without an engine also ends
    // here.
    if (device == nullptr || device->devType() != QInternal::Image) return {};
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied) {
        return {};
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != ratio ||
        transform.m22() != ratio)
        return {};
    // The casts drop fractions, so an offset of 10.5 becomes 10, fails the comparison and yields
    // no surface.
    const int left = static_cast<int>(transform.dx()), top = static_cast<int>(transform.dy());
    if (left != transform.dx() || top != transform.dy() || left < 0 || top < 0 ||
        left + deviceWidth > image->width() || top + deviceHeight > image->height()) {
        return {};
    }
    // Taken before bits(), which detaches a shared image; a different address afterwards reveals
    // the copy.
    const uchar* shared = image->constBits();
    uchar* bits = image->bits();  // the backing store's image is not shared, so this copies nothing
    if (bits != shared) return {};
    // Counted in pixels, not bytes, and taken from the image's full rows, which may be wider than
    // the view.
    const std::ptrdiff_t stride = image->bytesPerLine() / 4;
    return {reinterpret_cast<std::uint32_t*>(bits) + top * stride + left, deviceWidth, deviceHeight,
            stride};
}

void FindLostRows(const QRegion& region, const PixelSurface& surface, qreal ratio,
                  std::vector<PixelBand>& lost) {
    lost.clear();
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    for (const QRect& rect : region) {
        // QRect's bottom() is the last row inside, hence the + 1. At ratio 1.5, logical rows 3 to
        // 5 give 4 to 9, and with the margin [3, 10).
        const PixelBand rows{
            std::max(0, static_cast<int>(std::floor(rect.top() * ratio)) - margin),
            std::min(surface.height,
                     static_cast<int>(std::ceil((rect.bottom() + 1) * ratio)) + margin)};
        // One pixel stands for the whole rectangle. It is rounded inwards, unlike the rows, so
        // that it lies inside: at ratio 1.5 a top of 3 samples row 5. The surface must not be
        // empty, or the clamp's bounds would cross.
        const int x =
            std::clamp(static_cast<int>(std::ceil(rect.left() * ratio)), 0, surface.width - 1);
        const int y =
            std::clamp(static_cast<int>(std::ceil(rect.top() * ratio)), 0, surface.height - 1);
        if ((surface.pixels[y * surface.stride + x] >> 24) != 0) continue;  // kept
        // Comparing with the last band suffices because QRegion yields its rectangles sorted by
        // top, then left.
        if (!lost.empty() && Touch(lost.back(), rows)) {
            lost.back().top = std::min(lost.back().top, rows.top);
            lost.back().bottom = std::max(lost.back().bottom, rows.bottom);
        } else if (lost.empty() || lost.size() < lost.capacity()) {
            lost.push_back(rows);
        } else {
            // Growing the band also takes in the gap before these rows, which costs extra drawing
            // but no allocation.
            lost.back().bottom = std::max(lost.back().bottom, rows.bottom);
        }
    }
}

}  // namespace kelmora
