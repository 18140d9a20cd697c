// The compositor's outputs and the scale each shows at: its mode's pixels per logical pixel.
#include "view/wayland_outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace kelmora {
namespace {

template <typename T>
void ToDefaultQueue(T* proxy) {
    if (proxy != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(proxy), nullptr);
}

}  // namespace

const WaylandOutputs* WaylandOutputs::Of(wl_display* display) {
    static wl_display* bound = nullptr;
    static WaylandOutputs* outputs = nullptr;  // never destroyed: see the class
    if (bound != display) {
        bound = display;
        outputs = new WaylandOutputs;
        if (!outputs->Bind(display)) outputs = nullptr;  // kept all the same
    }
    return outputs;
}

bool WaylandOutputs::Bind(wl_display* display) {
    // Bound on a queue of our own and waited for twice (the globals, then each
    // output's first description), so that no event of Qt's is dispatched here;
    // what comes later arrives through Qt's dispatching, on the main thread.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_registry_listener listener = {&WaylandOutputs::OnGlobal,
                                                  &WaylandOutputs::OnGlobalRemove};
    wl_registry_add_listener(m_registry, &listener, this);
    wl_display_roundtrip_queue(display, queue);
    for (const auto& output : m_outputs) Describe(*output);
    wl_display_roundtrip_queue(display, queue);
    ToDefaultQueue(m_registry);
    ToDefaultQueue(m_manager);
    for (const auto& output : m_outputs) {
        ToDefaultQueue(output->handle);
        ToDefaultQueue(output->logical);
    }
    wl_event_queue_destroy(queue);
    return m_manager != nullptr;
}

double WaylandOutputs::ScaleOf(const wl_output* handle) const {
    for (const auto& output : m_outputs) {
        if (output->handle != handle) continue;
        // The longer sides, whichever way the output is turned.
        const int mode = std::max(output->modeWidth, output->modeHeight);
        const int logical = std::max(output->logicalWidth, output->logicalHeight);
        if (mode <= 0 || logical <= 0) return 0;
        // In the 120ths a compositor tells fractional scales in.
        return std::round(120.0 * mode / logical) / 120.0;
    }
    return 0;
}

void WaylandOutputs::OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                              const char* interface, std::uint32_t version) {
    auto& self = *static_cast<WaylandOutputs*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        self.Add(name, version);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               self.m_manager == nullptr) {
        self.m_manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 1));
        for (const auto& output : self.m_outputs) self.Describe(*output);
    }
}

void WaylandOutputs::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandOutputs*>(data)->Remove(name);
}

void WaylandOutputs::Add(std::uint32_t name, std::uint32_t version) {
    auto output = std::make_unique<Output>();
    output->owner = this;
    output->name = name;
    output->handle = static_cast<wl_output*>(wl_registry_bind(
        m_registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
    // Only the mode matters here.
    static const wl_output_listener listener = {
        [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t) {},
        &WaylandOutputs::OnMode,
        [](void*, wl_output*) {},
        [](void*, wl_output*, std::int32_t) {},
        [](void*, wl_output*, const char*) {},
        [](void*, wl_output*, const char*) {},
    };
    wl_output_add_listener(output->handle, &listener, output.get());
    Describe(*output);
    m_outputs.push_back(std::move(output));
}

void WaylandOutputs::Describe(Output& output) {
    if (m_manager == nullptr || output.logical != nullptr) return;
    output.logical = zxdg_output_manager_v1_get_xdg_output(m_manager, output.handle);
    // Only the logical size matters here.
    static const zxdg_output_v1_listener listener = {
        [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
        &WaylandOutputs::OnLogicalSize,
        [](void*, zxdg_output_v1*) {},
        [](void*, zxdg_output_v1*, const char*) {},
        [](void*, zxdg_output_v1*, const char*) {},
    };
    zxdg_output_v1_add_listener(output.logical, &listener, &output);
}

// An output that is gone is forgotten, though not destroyed: the compositor
// sends nothing more for it.
void WaylandOutputs::Remove(std::uint32_t name) {
    for (const auto& output : m_outputs) {
        if (output->name == name) output->modeWidth = output->logicalWidth = 0;
    }
}

void WaylandOutputs::OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                            std::int32_t height, std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto& output = *static_cast<Output*>(data);
    output.modeWidth = width;
    output.modeHeight = height;
}

void WaylandOutputs::OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width,
                                   std::int32_t height) {
    auto& output = *static_cast<Output*>(data);
    output.logicalWidth = width;
    output.logicalHeight = height;
}

}  // namespace kelmora
