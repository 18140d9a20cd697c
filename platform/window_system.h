// Which window system Qt runs on, and Qt's own connection to the Wayland compositor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWindow;
struct wl_display;
struct wl_interface;
struct wl_proxy;
struct wl_registry;
struct wl_surface;
struct xdg_toplevel;

namespace kelmora {

// Qt runs on Wayland (its wayland or wayland-egl platform).
bool OnWayland();
// Qt runs on X11 (its xcb platform).
bool OnX11();
// Qt draws the windows' title bars itself: on Wayland where the compositor offers no
// server-side decorations (zxdg_decoration_manager_v1: GNOME has none, KDE and sway
// have), unless QT_WAYLAND_DISABLE_WINDOWDECORATION turns Qt's off.
bool QtDrawsTitleBars();

// Qt's connection to the Wayland compositor, for the parts of the program that speak to
// the compositor themselves: the game view's own surface, the outputs it follows and the
// dialogs' hints. One per process, for the rest of it.
class WaylandConnection {
public:
    // The connection, or none off Wayland. Made at the first call, which lists the
    // compositor's globals on an event queue of its own, so that waiting for them runs
    // none of Qt's event handlers; the registry then moves to the default queue, Qt's, and
    // globals that come and go later arrive through Qt's dispatching, on the main thread.
    static WaylandConnection* Get();

    wl_display* Display() const { return m_display; }
    // Sends what was asked so far.
    void Flush() const;

    // The compositor's first global of the interface, bound at the highest version it
    // offers up to `most`; none unless it offers `least` or more. The new object is on the
    // default queue: its events come through Qt's dispatching.
    wl_proxy* Bind(const wl_interface& interface, std::uint32_t least, std::uint32_t most) const;
    template <typename T>
    T* Bind(const wl_interface& interface, std::uint32_t least, std::uint32_t most) const {
        return reinterpret_cast<T*>(Bind(interface, least, most));
    }
    bool Offers(const char* interface) const;

    // Told of each global of one interface: those there now at once, later ones as they
    // come and go.
    class Watcher {
    public:
        virtual void Added(std::uint32_t name, std::uint32_t version) = 0;
        virtual void Removed(std::uint32_t name) = 0;

    protected:
        ~Watcher() = default;
    };
    // For the rest of the process: the watcher must live as long.
    void Watch(const wl_interface& interface, Watcher& watcher);
    wl_proxy* BindName(std::uint32_t name, const wl_interface& interface,
                       std::uint32_t version) const;

    // Qt's objects for a window: its wl_surface and its xdg_toplevel; none while the window
    // has none (not shown, or not on Wayland).
    static wl_surface* SurfaceOf(QWindow& window);
    static xdg_toplevel* ToplevelOf(QWindow& window);

private:
    explicit WaylandConnection(wl_display* display);
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    struct Global {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };
    struct Watching {
        const wl_interface* interface;
        Watcher* watcher;
    };

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    std::vector<Global> m_globals;
    std::vector<Watching> m_watches;
};

}  // namespace kelmora
