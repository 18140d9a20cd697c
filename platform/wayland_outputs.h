// The compositor's outputs and the scale each shows at: its mode's pixels per logical pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window_system.h"

struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace kelmora {

// What an output tells of its size: the current mode in device pixels (wl_output.mode),
// its logical size (xdg-output) and its whole scale (wl_output.scale, the next whole
// number above a fraction). A compositor lists every mode the output has, and flags the
// one in use as current.
struct OutputSize {
    int modeWidth = 0, modeHeight = 0;
    int logicalWidth = 0, logicalHeight = 0;
    int wholeScale = 0;

    void Mode(std::uint32_t flags, int width, int height);
    void Logical(int width, int height) {
        logicalWidth = width;
        logicalHeight = height;
    }
    // Device pixels per logical one, in the 120ths a compositor tells fractional scales
    // in; 0 while either size is unknown. A compositor tells the logical size of a
    // scaled mode truncated (wlroots: 1280 x 800 at 3 is 426 x 266) or rounded (KWin,
    // mutter), so the quotient alone may be off: the whole scale is taken where it fits
    // both sides to within a logical pixel, or where the logical size is the mode's (the
    // outputs laid out in device pixels), else the 120th that gives both sides, the one
    // with the most factors in common with 120 (1.25 rather than 1.2583).
    double Scale() const;
};

// A compositor that scales an output by a fraction without telling its clients
// the fraction (mutter 43 with its framebuffer scaling: no fractional-scale
// protocol) gives every client the next whole scale, then shrinks what they draw.
// The fraction shows all the same in the output's size: its mode in device
// pixels against its logical size from xdg-output. Follows outputs coming and
// going.
//
// One per connection, for the rest of the process: the compositor names every
// output object a client has in each surface's enter event, Qt's surfaces
// included, and Qt 6.4 and 6.8 take an object the client has destroyed for
// a null output and crash on it; wl_output before version 3 cannot even be
// released. So these are bound once and never destroyed.
class WaylandOutputs : private WaylandConnection::Watcher {
public:
    // The connection's outputs, bound at the first call; their sizes come through Qt's
    // dispatching, before any surface can be on them. None if the compositor lacks
    // xdg-output.
    static const WaylandOutputs* Of(WaylandConnection& connection);

    // Device pixels per logical one on the output, or 0 while it is unknown or not one of
    // these.
    double ScaleOf(const wl_output* output) const;
    // The same for the output whose logical top-left corner is (x, y), where Qt places the
    // screen it makes of it; 0 for none.
    double ScaleAt(int x, int y) const;

private:
    explicit WaylandOutputs(WaylandConnection& connection) : m_connection(connection) {}

    struct Output {
        std::uint32_t name = 0;  // in the registry
        wl_output* handle = nullptr;
        zxdg_output_v1* logical = nullptr;
        OutputSize size;
        int x = 0, y = 0;  // its logical position
    };

    void Added(std::uint32_t name, std::uint32_t version) override;
    void Removed(std::uint32_t name) override;

    static void OnMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                       std::int32_t height, std::int32_t refresh);
    static void OnLogicalPosition(void* data, zxdg_output_v1* output, std::int32_t x,
                                  std::int32_t y);
    static void OnLogicalSize(void* data, zxdg_output_v1* output, std::int32_t width,
                              std::int32_t height);

    WaylandConnection& m_connection;
    zxdg_output_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

}  // namespace kelmora
