// Which window system Qt runs on, and Qt's own connection to the Wayland compositor.
#include "platform/window_system.h"

#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstring>

namespace kelmora {
namespace {

// Tells Qt's platform by its name and shares the wl_display that Qt already has open, without
// opening a second connection. The first Get builds the one WaylandConnection, whose constructor
// waits until the compositor has listed its globals. Bind and Offers then answer from that list,
// while OnGlobal and OnGlobalRemove keep it current and tell the watchers. The lookups of Qt's own
// objects go through this function and give null off Wayland.
QPlatformNativeInterface* WaylandNative() {
    return OnWayland() ? QGuiApplication::platformNativeInterface() : nullptr;
}

}  // namespace

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool QtDrawsTitleBars() {
    const WaylandConnection* connection = WaylandConnection::Get();
    // An unset variable and an empty one count alike; any other value, even 0, counts as turning
    // Qt's title bars off.
    return connection != nullptr && !connection->Offers("zxdg_decoration_manager_v1") &&
           qEnvironmentVariableIsEmpty("QT_WAYLAND_DISABLE_WINDOWDECORATION");
}

WaylandConnection* WaylandConnection::Get() {
    // The first answer is kept for good, null included, so the first call must come after Qt's
    // application object exists.
    static WaylandConnection* connection = []() -> WaylandConnection* {
        QPlatformNativeInterface* native = WaylandNative();
        void* display =
            native != nullptr ? native->nativeResourceForIntegration("wl_display") : nullptr;
        // Never destroyed: what is bound through it lives as long as the process.
        return display != nullptr ? new WaylandConnection(static_cast<wl_display*>(display))
                                  : nullptr;
    }();
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : m_display(display) {
    wl_event_queue* queue = wl_display_create_queue(display);
    // The registry inherits its queue from the object that makes it. The wrapper carries the
    // private queue, so that the display itself, which Qt uses, keeps its own.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_registry_listener listener = {&WaylandConnection::OnGlobal,
                                                  &WaylandConnection::OnGlobalRemove};
    wl_registry_add_listener(m_registry, &listener, this);
    // The compositor answers requests in order, so the globals have all passed through OnGlobal
    // when this returns.
    wl_display_roundtrip_queue(display, queue);
    // Null means the default queue. The registry must leave the private queue before that is
    // destroyed, and what is bound through it later inherits the default one.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_registry), nullptr);
    wl_event_queue_destroy(queue);
}

void WaylandConnection::Flush() const { wl_display_flush(m_display); }

wl_proxy* WaylandConnection::Bind(const wl_interface& interface, std::uint32_t least,
                                  std::uint32_t most) const {
    for (const Global& global : m_globals) {
        // With least 3 and most 4, a global of version 2 is passed over and one of version 6 is
        // bound at 4.
        if (global.interface != interface.name || global.version < least) continue;
        return BindName(global.name, interface, std::min(global.version, most));
    }
    return nullptr;
}

bool WaylandConnection::Offers(const char* interface) const {
    return std::any_of(m_globals.begin(), m_globals.end(),
                       [interface](const Global& global) { return global.interface == interface; });
}

wl_proxy* WaylandConnection::BindName(std::uint32_t name, const wl_interface& interface,
                                      std::uint32_t version) const {
    return static_cast<wl_proxy*>(wl_registry_bind(m_registry, name, &interface, version));
}

void WaylandConnection::Watch(const wl_interface& interface, Watcher& watcher) {
    m_watches.push_back({&interface, &watcher});
    // Added must not dispatch Wayland events: OnGlobal could then grow m_globals under this loop.
    for (const Global& global : m_globals) {
        if (global.interface == interface.name) watcher.Added(global.name, global.version);
    }
}

void WaylandConnection::OnGlobal(void* data, wl_registry*, std::uint32_t name,
                                 const char* interface, std::uint32_t version) {
    auto& self = *static_cast<WaylandConnection*>(data);
    // Listed before the watchers hear of it, so that Bind and Offers already find it from within
    // Added. The name is copied into a string, as libwayland's argument lasts only for this call.
    self.m_globals.push_back({name, interface, version});
    for (const Watching& watching : self.m_watches) {
        if (std::strcmp(watching.interface->name, interface) == 0)
            watching.watcher->Added(name, version);
    }
}

void WaylandConnection::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& self = *static_cast<WaylandConnection*>(data);
    // The event carries only the global's number, so its interface has to come from the list.
    const auto gone = std::find_if(self.m_globals.begin(), self.m_globals.end(),
                                   [name](const Global& global) { return global.name == name; });
    if (gone == self.m_globals.end()) return;
    for (const Watching& watching : self.m_watches) {
        if (gone->interface == watching.interface->name) watching.watcher->Removed(name);
    }
    // Erased last, since the loop above still reads the entry.
    self.m_globals.erase(gone);
}

wl_surface* WaylandConnection::SurfaceOf(QWindow& window) {
    QPlatformNativeInterface* native = WaylandNative();
    return native != nullptr
               ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window))
               : nullptr;
}

xdg_toplevel* WaylandConnection::ToplevelOf(QWindow& window) {
    QPlatformNativeInterface* native = WaylandNative();
    return native != nullptr ? static_cast<xdg_toplevel*>(
                                   native->nativeResourceForWindow("xdg_toplevel", &window))
                             : nullptr;
}

}  // namespace kelmora
