// What the game's own Wayland surface covers of the view, so that its device size is whole.
#include "platform/surface_size.h"

#include <cmath>
#include <numeric>

namespace kelmora {

int Scale120(double scale) { return static_cast<int>(std::lround(scale * 120)); }

SurfaceSize SurfaceSizeFor(int viewWidth, int viewHeight, double scale) {
    const int n = Scale120(scale);
    SurfaceSize size;
    if (n <= 0 || viewWidth <= 0 || viewHeight <= 0) return size;
    if (n % 120 == 0) {
        size.bufferScale = n / 120;
        size.logicalWidth = viewWidth;
        size.logicalHeight = viewHeight;
    } else {
        const int step = 120 / std::gcd(n, 120);
        size.logicalWidth = viewWidth - viewWidth % step;
        size.logicalHeight = viewHeight - viewHeight % step;
        size.viewport = true;
    }
    size.deviceWidth = size.logicalWidth * n / 120;
    size.deviceHeight = size.logicalHeight * n / 120;
    return size;
}

}  // namespace kelmora
