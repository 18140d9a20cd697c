// Tells a Wayland compositor that a window is a modal dialog of its transient parent.
#include "dialogs/wayland_dialog_hint.h"

#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace kelmora {
namespace {

// The few messages used, written out as wayland-scanner would from gtk-shell.xml
// (mutter's gtk_shell1, version 4 at most) and xdg-dialog-v1.xml (wayland-protocols
// 1.34, newer than Debian 12's). Object arguments of other protocols' interfaces are
// left untyped: the client library needs the interface only of a new object.
extern const wl_interface gtk_surface1_interface;
extern const wl_interface xdg_dialog_v1_interface;

const wl_interface* gtk_shell_types[] = {&gtk_surface1_interface, &wl_surface_interface};
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* xdg_dialog_types[] = {&xdg_dialog_v1_interface, nullptr};

const wl_message gtk_shell1_requests[] = {
    {"get_gtk_surface", "no", gtk_shell_types},
    {"set_startup_id", "?s", no_types},
    {"system_bell", "?o", no_types},
    {"notify_launch", "3s", no_types},
};
const wl_message gtk_shell1_events[] = {{"capabilities", "u", no_types}};
const wl_interface gtk_shell1_interface = {"gtk_shell1",        4, 4,
                                           gtk_shell1_requests, 1, gtk_shell1_events};

const wl_message gtk_surface1_requests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", no_types},
    {"set_modal", "", no_types},
    {"unset_modal", "", no_types},
    {"present", "u", no_types},
    {"request_focus", "3?s", no_types},
    {"release", "4", no_types},
};
const wl_message gtk_surface1_events[] = {{"configure", "a", no_types},
                                          {"configure_edges", "2a", no_types}};
const wl_interface gtk_surface1_interface = {"gtk_surface1",        4, 6,
                                             gtk_surface1_requests, 2, gtk_surface1_events};

const wl_message xdg_wm_dialog_v1_requests[] = {{"destroy", "", no_types},
                                                {"get_xdg_dialog", "no", xdg_dialog_types}};
const wl_interface xdg_wm_dialog_v1_interface = {"xdg_wm_dialog_v1",        1, 2,
                                                 xdg_wm_dialog_v1_requests, 0, nullptr};

const wl_message xdg_dialog_v1_requests[] = {
    {"destroy", "", no_types}, {"set_modal", "", no_types}, {"unset_modal", "", no_types}};
const wl_interface xdg_dialog_v1_interface = {"xdg_dialog_v1",        1, 3,
                                              xdg_dialog_v1_requests, 0, nullptr};

constexpr std::uint32_t GTK_SHELL1_GET_GTK_SURFACE = 0;
constexpr std::uint32_t GTK_SURFACE1_SET_MODAL = 1;
constexpr std::uint32_t GTK_SURFACE1_UNSET_MODAL = 2;
constexpr std::uint32_t GTK_SURFACE1_PRESENT = 3;
constexpr std::uint32_t GTK_SURFACE1_RELEASE = 5;
constexpr std::uint32_t XDG_WM_DIALOG_V1_GET_XDG_DIALOG = 1;
constexpr std::uint32_t XDG_DIALOG_V1_DESTROY = 0;
constexpr std::uint32_t XDG_DIALOG_V1_SET_MODAL = 1;
constexpr std::uint32_t XDG_DIALOG_V1_UNSET_MODAL = 2;
constexpr std::uint32_t XDG_TOPLEVEL_SET_MAX_SIZE = 7;
constexpr std::uint32_t XDG_TOPLEVEL_SET_MIN_SIZE = 8;

// Events nobody here needs, read and dropped.
void IgnoreUint(void*, wl_proxy*, std::uint32_t) {}
void IgnoreArray(void*, wl_proxy*, wl_array*) {}
using Handler = void (*)();
Handler gtk_shell1_listener[] = {reinterpret_cast<Handler>(&IgnoreUint)};
Handler gtk_surface1_listener[] = {reinterpret_cast<Handler>(&IgnoreArray),
                                   reinterpret_cast<Handler>(&IgnoreArray)};

// The compositor's globals, bound once on an event queue of our own, so that their
// events never go through Qt's queue.
struct Globals {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_proxy* gtkShell = nullptr;
    std::uint32_t gtkShellVersion = 0;
    wl_proxy* dialogWm = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto& globals = *static_cast<Globals*>(data);
    if (qstrcmp(interface, gtk_shell1_interface.name) == 0 && globals.gtkShell == nullptr) {
        globals.gtkShellVersion = std::min<std::uint32_t>(version, 4);
        globals.gtkShell = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &gtk_shell1_interface, globals.gtkShellVersion));
        wl_proxy_add_listener(globals.gtkShell, gtk_shell1_listener, nullptr);
    } else if (qstrcmp(interface, xdg_wm_dialog_v1_interface.name) == 0 &&
               globals.dialogWm == nullptr) {
        globals.dialogWm = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &xdg_wm_dialog_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {OnGlobal, OnGlobalRemove};

Globals* GlobalsOf(wl_display* display) {
    static Globals globals;
    if (globals.display == display) return &globals;
    if (globals.display != nullptr) return nullptr;  // one Wayland connection per program
    globals.display = display;
    globals.queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), globals.queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    wl_display_roundtrip_queue(display, globals.queue);
    wl_registry_destroy(registry);
    return &globals;
}

// The objects made for one showing of the window; a new show replaces them.
class Marks : public QObject {
public:
    Marks(QWindow& window, Globals& globals) : QObject(&window), m_globals(globals) {
        setObjectName(NAME);
    }
    static constexpr const char* NAME = "kelmora-modal-marks";

    // The window's marks, if it has any (found by name: the class has no meta-object of its own).
    static Marks* Of(QWindow& window) {
        return static_cast<Marks*>(
            window.findChild<QObject*>(QLatin1String(NAME), Qt::FindDirectChildrenOnly));
    }
    ~Marks() override { Release(); }

    void Mark(wl_surface* surface, void* toplevel) {
        Release();
        if (m_globals.gtkShell != nullptr && surface != nullptr) {
            m_gtkSurface =
                wl_proxy_marshal_constructor(m_globals.gtkShell, GTK_SHELL1_GET_GTK_SURFACE,
                                             &gtk_surface1_interface, nullptr, surface);
            wl_proxy_add_listener(m_gtkSurface, gtk_surface1_listener, nullptr);
            wl_proxy_marshal(m_gtkSurface, GTK_SURFACE1_SET_MODAL);
        }
        if (m_globals.dialogWm != nullptr && toplevel != nullptr) {
            m_dialog =
                wl_proxy_marshal_constructor(m_globals.dialogWm, XDG_WM_DIALOG_V1_GET_XDG_DIALOG,
                                             &xdg_dialog_v1_interface, nullptr, toplevel);
            wl_proxy_marshal(m_dialog, XDG_DIALOG_V1_SET_MODAL);
        }
        wl_display_flush(m_globals.display);
        m_modal = true;
    }

    bool Present();

    // Timestamp 0 is "now" to mutter, which then activates the window whatever input
    // came last (meta_window_activate_full).
    void PresentNow() {
        if (m_gtkSurface == nullptr) return;
        wl_proxy_marshal(m_gtkSurface, GTK_SURFACE1_PRESENT, 0u);
        wl_display_flush(m_globals.display);
    }

    void Unmark() {
        if (!m_modal) return;
        m_modal = false;
        if (m_gtkSurface != nullptr) wl_proxy_marshal(m_gtkSurface, GTK_SURFACE1_UNSET_MODAL);
        if (m_dialog != nullptr) wl_proxy_marshal(m_dialog, XDG_DIALOG_V1_UNSET_MODAL);
        wl_display_flush(m_globals.display);
    }

private:
    void Release() {
        if (m_gtkSurface != nullptr) {
            if (m_globals.gtkShellVersion >= 4)
                wl_proxy_marshal(m_gtkSurface, GTK_SURFACE1_RELEASE);
            wl_proxy_destroy(m_gtkSurface);
            m_gtkSurface = nullptr;
        }
        if (m_dialog != nullptr) {
            wl_proxy_marshal(m_dialog, XDG_DIALOG_V1_DESTROY);
            wl_proxy_destroy(m_dialog);
            m_dialog = nullptr;
        }
        // Whatever the compositor sent these objects meanwhile.
        wl_display_dispatch_queue_pending(m_globals.display, m_globals.queue);
    }

    Globals& m_globals;
    wl_proxy* m_gtkSurface = nullptr;
    wl_proxy* m_dialog = nullptr;
    bool m_modal = false;
};

void OnSynced(void* data, wl_callback* callback, std::uint32_t) {
    const std::unique_ptr<QPointer<Marks>> marks(static_cast<QPointer<Marks>*>(data));
    wl_callback_destroy(callback);
    if (*marks != nullptr) (*marks)->PresentNow();
}

const wl_callback_listener synced_listener = {OnSynced};

// The sync's answer comes on the default queue, which Qt dispatches: after the answers
// to every request sent before it, and so after what Qt does with them.
bool Marks::Present() {
    if (m_gtkSurface == nullptr) return false;
    wl_callback* callback = wl_display_sync(m_globals.display);
    wl_callback_add_listener(callback, &synced_listener, new QPointer<Marks>(this));
    wl_display_flush(m_globals.display);
    return true;
}

// Qt 6.4 sends xdg_toplevel's minimum and maximum size as the window's content size,
// though xdg-shell counts them, like the window geometry, with the decorations that
// Qt draws itself (on GNOME): mutter then takes a fixed-size dialog for smaller than
// it is and centres it half the decorations off. Qt 6.8 subtracts the margins itself.
// Double-buffered, so it holds from the first buffer on.
void FixSizeHints(QWindow& window, void* toplevel) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    const QPlatformWindow* platform = window.handle();
    if (platform == nullptr || toplevel == nullptr) return;
    const QMargins margins = platform->frameMargins();
    const QSize least = platform->windowMinimumSize(), most = platform->windowMaximumSize();
    if (margins.isNull() || least != most) return;  // only a fixed size is held to the wrong one
    const QSize size = most.grownBy(margins);
    auto* proxy = static_cast<wl_proxy*>(toplevel);
    wl_proxy_marshal(proxy, XDG_TOPLEVEL_SET_MAX_SIZE, size.width(), size.height());
    wl_proxy_marshal(proxy, XDG_TOPLEVEL_SET_MIN_SIZE, size.width(), size.height());
#else
    Q_UNUSED(window);
    Q_UNUSED(toplevel);
#endif
}

}  // namespace

void MarkModalDialogOnWayland(QWindow& window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) return;
    void* toplevel = native->nativeResourceForWindow("xdg_toplevel", &window);
    FixSizeHints(window, toplevel);
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    Globals* globals = display != nullptr ? GlobalsOf(display) : nullptr;
    if (globals == nullptr || (globals->gtkShell == nullptr && globals->dialogWm == nullptr)) {
        if (display != nullptr) wl_display_flush(display);
        return;
    }
    Marks* marks = Marks::Of(window);
    if (marks == nullptr) marks = new Marks(window, *globals);
    marks->Mark(static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window)),
                toplevel);
}

void UnmarkModalDialogOnWayland(QWindow& window) {
    if (Marks* marks = Marks::Of(window)) marks->Unmark();
}

bool PresentOnWayland(QWindow& window) {
    Marks* marks = Marks::Of(window);
    return marks != nullptr && marks->Present();
}

}  // namespace kelmora
