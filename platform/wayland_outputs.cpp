// The compositor's outputs and the scale each shows at: its mode's pixels per logical pixel.
#include "platform/wayland_outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace kelmora {

void OutputSize::Mode(std::uint32_t flags, int width, int height) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    modeWidth = width;
    modeHeight = height;
}

namespace {

// Whether a compositor that scales `mode` device pixels by n / 120 tells `logical` for it:
// the quotient truncated or rounded.
bool Tells(int mode, int n, int logical) {
    const long long scaled = 120LL * mode;
    return scaled / n == logical || (scaled + n / 2) / n == logical;
}

}  // namespace

double OutputSize::Scale() const {
    int width = modeWidth, height = modeHeight;
    if (width <= 0 || height <= 0 || logicalWidth <= 0 || logicalHeight <= 0) return 0;
    // The mode is the output's own way up, the logical size as it is turned.
    if ((width > height) != (logicalWidth > logicalHeight)) std::swap(width, height);
    // Where the logical size is the mode's, the compositor lays its outputs out in device
    // pixels (mutter without its framebuffer scaling): its scale is the whole one.
    const bool deviceLayout =
        std::abs(width - logicalWidth) <= 1 && std::abs(height - logicalHeight) <= 1;
    if (wholeScale > 0 &&
        (deviceLayout || (std::abs(width - logicalWidth * wholeScale) <= wholeScale &&
                          std::abs(height - logicalHeight * wholeScale) <= wholeScale))) {
        return wholeScale;
    }
    const int low = static_cast<int>(120LL * width / (logicalWidth + 1));
    const int high = static_cast<int>(120LL * width / std::max(1, logicalWidth - 1)) + 1;
    int best = 0;
    for (int n = std::max(low, 1); n <= high; ++n) {
        if (Tells(width, n, logicalWidth) && Tells(height, n, logicalHeight) &&
            (best == 0 || std::gcd(n, 120) > std::gcd(best, 120))) {
            best = n;
        }
    }
    if (best == 0) best = static_cast<int>(std::lround(120.0 * width / logicalWidth));
    return best / 120.0;
}

const WaylandOutputs* WaylandOutputs::Of(WaylandConnection& connection) {
    static WaylandOutputs* outputs = [&connection]() -> WaylandOutputs* {
        auto* manager =
            connection.Bind<zxdg_output_manager_v1>(zxdg_output_manager_v1_interface, 1, 1);
        if (manager == nullptr) return nullptr;
        auto* made = new WaylandOutputs(connection);  // never destroyed: see the class
        made->m_manager = manager;
        connection.Watch(wl_output_interface, *made);
        return made;
    }();
    return outputs;
}

double WaylandOutputs::ScaleOf(const wl_output* handle) const {
    for (const auto& output : m_outputs) {
        if (output->handle == handle) return output->size.Scale();
    }
    return 0;
}

double WaylandOutputs::ScaleAt(int x, int y) const {
    for (const auto& output : m_outputs) {
        if (output->x == x && output->y == y && output->size.Scale() > 0) {
            return output->size.Scale();
        }
    }
    return 0;
}

void WaylandOutputs::Added(std::uint32_t name, std::uint32_t version) {
    auto output = std::make_unique<Output>();
    output->name = name;
    output->handle = reinterpret_cast<wl_output*>(
        m_connection.BindName(name, wl_output_interface, std::min<std::uint32_t>(version, 2)));
    // Only the mode and the scale matter here.
    static const wl_output_listener outputListener = {
        [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t) {},
        &WaylandOutputs::OnMode,
        [](void*, wl_output*) {},
        [](void* data, wl_output*, std::int32_t factor) {
            static_cast<Output*>(data)->size.wholeScale = factor;
        },
        [](void*, wl_output*, const char*) {},
        [](void*, wl_output*, const char*) {},
    };
    wl_output_add_listener(output->handle, &outputListener, output.get());
    output->logical = zxdg_output_manager_v1_get_xdg_output(m_manager, output->handle);
    // Only the logical place and size matter here.
    static const zxdg_output_v1_listener logicalListener = {
        &WaylandOutputs::OnLogicalPosition,
        &WaylandOutputs::OnLogicalSize,
        [](void*, zxdg_output_v1*) {},
        [](void*, zxdg_output_v1*, const char*) {},
        [](void*, zxdg_output_v1*, const char*) {},
    };
    zxdg_output_v1_add_listener(output->logical, &logicalListener, output.get());
    m_outputs.push_back(std::move(output));
    m_connection.Flush();
}

// An output that is gone is forgotten, though not destroyed: the compositor
// sends nothing more for it.
void WaylandOutputs::Removed(std::uint32_t name) {
    for (const auto& output : m_outputs) {
        if (output->name == name) output->size = OutputSize{};
    }
}

void WaylandOutputs::OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                            std::int32_t height, std::int32_t) {
    static_cast<Output*>(data)->size.Mode(flags, width, height);
}

void WaylandOutputs::OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x,
                                       std::int32_t y) {
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
}

void WaylandOutputs::OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width,
                                   std::int32_t height) {
    static_cast<Output*>(data)->size.Logical(width, height);
}

}  // namespace kelmora
