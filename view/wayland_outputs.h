// The compositor's outputs and the scale each shows at: its mode's pixels per logical pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct wl_display;
struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace kelmora {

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
class WaylandOutputs {
public:
    // The outputs of the connection, bound at the first call, which waits for
    // their sizes; none if the compositor lacks xdg-output.
    static const WaylandOutputs* Of(wl_display* display);

    // Device pixels per logical one on the output, or 0 while it is unknown (or
    // not one of these outputs: another part of the program bound it).
    double ScaleOf(const wl_output* output) const;

private:
    WaylandOutputs() = default;
    bool Bind(wl_display* display);

    struct Output {
        WaylandOutputs* owner = nullptr;
        std::uint32_t name = 0;  // in the registry
        wl_output* handle = nullptr;
        zxdg_output_v1* logical = nullptr;
        int modeWidth = 0, modeHeight = 0;
        int logicalWidth = 0, logicalHeight = 0;
    };

    void Add(std::uint32_t name, std::uint32_t version);
    void Remove(std::uint32_t name);
    void Describe(Output& output);

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void OnMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                       std::int32_t height, std::int32_t refresh);
    static void OnLogicalSize(void* data, zxdg_output_v1* output, std::int32_t width,
                              std::int32_t height);

    wl_registry* m_registry = nullptr;
    zxdg_output_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

}  // namespace kelmora
