// The frame's pixels in Qt's backing store, and the rows the store cleared before a paint.
#pragma once

#include <QRegion>
#include <QtGlobal>
#include <vector>

#include "view/pixels/frame_tracker.h"

class QPainter;

namespace kelmora {

// The backing store's own pixels under a view of deviceWidth x deviceHeight device
// pixels, when the painter draws straight into a 32-bit image at `ratio` and the whole
// view lies inside it; else none.
PixelSurface BackingStorePixels(QPainter& painter, qreal ratio, int deviceWidth, int deviceHeight);

// The device rows of the region's rectangles (logical pixels, at `ratio`) that the
// backing store cleared before this paint, rounded outwards (by a row more at a
// fractional ratio, whatever way Qt rounds its fill), merged, into `lost`, which holds
// at most its capacity: past that, the last band grows. Every pixel the view draws is
// opaque, so a transparent one where it drew before was cleared: Qt's backing stores
// clear the region they are about to paint when they keep alpha (its Wayland ones
// always, its xcb one only for a window with alpha, in 6.4 and 6.8), and then the
// whole region.
void FindLostRows(const QRegion& region, const PixelSurface& surface, qreal ratio,
                  std::vector<PixelBand>& lost);

}  // namespace kelmora
