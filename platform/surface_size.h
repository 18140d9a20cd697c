// What the game's own Wayland surface covers of the view, so that its device size is whole.
#pragma once

namespace kelmora {

// Compositors tell fractional scales in 120ths: n / 120 device pixels per logical one.
int Scale120(double scale);

// How the own surface lies over a view of viewWidth x viewHeight logical pixels at a
// scale. At a whole scale it covers the view, its buffer scale that scale. At a fraction
// n / 120 a compositor resamples a buffer whose logical size times the fraction is not
// whole, so the surface covers the largest part of the view, from its top-left corner,
// whose sides are multiples of 120 / gcd(n, 120) logical pixels (4 at 1.25, 2 at 1.5, 20
// at 1.05): the last logical columns and rows (fewer than that) stay the window's own. The
// buffer's pixels then map onto the logical ones through a viewport. Empty (a width or
// height of 0) where the view is smaller than one such step, or the scale not positive.
struct SurfaceSize {
    int logicalWidth = 0, logicalHeight = 0;  // what the surface covers
    int deviceWidth = 0, deviceHeight = 0;    // its buffer
    int bufferScale = 1;                      // wl_surface.set_buffer_scale
    bool viewport = false;                    // the destination is the logical size

    bool Empty() const { return logicalWidth <= 0 || logicalHeight <= 0; }
    bool CoversView(int viewWidth, int viewHeight) const {
        return logicalWidth == viewWidth && logicalHeight == viewHeight;
    }
};
SurfaceSize SurfaceSizeFor(int viewWidth, int viewHeight, double scale);

}  // namespace kelmora
