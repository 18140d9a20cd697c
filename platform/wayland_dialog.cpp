// Tells a Wayland compositor that a window is a modal dialog of its transient parent.
#include "platform/wayland_dialog.h"

#include <wayland-client.h>

#include <qpa/qplatformwindow.h>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <memory>

#include "gtk-shell-client-protocol.h"
#include "platform/window_system.h"
#include "xdg-dialog-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace kelmora {
namespace {

// The compositor's globals for the marks, bound once. Events of theirs and of what is
// made from them need no listener: a proxy without one drops its events.
struct DialogGlobals {
    WaylandConnection* connection = nullptr;
    gtk_shell1* gtkShell = nullptr;  // version 4 at most
    xdg_wm_dialog_v1* dialogWm = nullptr;
};

const DialogGlobals* Globals() {
    static const DialogGlobals globals = [] {
        DialogGlobals bound;
        bound.connection = WaylandConnection::Get();
        if (bound.connection != nullptr) {
            bound.gtkShell = bound.connection->Bind<gtk_shell1>(gtk_shell1_interface, 1, 4);
            bound.dialogWm =
                bound.connection->Bind<xdg_wm_dialog_v1>(xdg_wm_dialog_v1_interface, 1, 1);
        }
        return bound;
    }();
    return globals.connection != nullptr ? &globals : nullptr;
}

// The objects made for one showing of the window; a new show replaces them.
class Marks : public QObject {
public:
    Marks(QWindow& window, const DialogGlobals& globals) : QObject(&window), m_globals(globals) {
        setObjectName(NAME);
    }
    static constexpr const char* NAME = "kelmora-modal-marks";

    // The window's marks, if it has any (found by name: the class has no meta-object of its own).
    static Marks* Of(QWindow& window) {
        return static_cast<Marks*>(
            window.findChild<QObject*>(QLatin1String(NAME), Qt::FindDirectChildrenOnly));
    }
    ~Marks() override { Release(); }

    void Mark(wl_surface* surface, xdg_toplevel* toplevel) {
        Release();
        if (m_globals.gtkShell != nullptr && surface != nullptr) {
            m_gtkSurface = gtk_shell1_get_gtk_surface(m_globals.gtkShell, surface);
            gtk_surface1_set_modal(m_gtkSurface);
        }
        if (m_globals.dialogWm != nullptr && toplevel != nullptr) {
            m_dialog = xdg_wm_dialog_v1_get_xdg_dialog(m_globals.dialogWm, toplevel);
            xdg_dialog_v1_set_modal(m_dialog);
        }
        m_globals.connection->Flush();
        m_modal = true;
    }

    bool Present();

    // Timestamp 0 is "now" to mutter, which then activates the window whatever input
    // came last (meta_window_activate_full).
    void PresentNow() {
        if (m_gtkSurface == nullptr) return;
        gtk_surface1_present(m_gtkSurface, 0);
        m_globals.connection->Flush();
    }

    void Unmark() {
        if (!m_modal) return;
        m_modal = false;
        if (m_gtkSurface != nullptr) gtk_surface1_unset_modal(m_gtkSurface);
        if (m_dialog != nullptr) xdg_dialog_v1_unset_modal(m_dialog);
        m_globals.connection->Flush();
    }

private:
    void Release() {
        if (m_gtkSurface != nullptr) {
            if (gtk_surface1_get_version(m_gtkSurface) >= GTK_SURFACE1_RELEASE_SINCE_VERSION) {
                gtk_surface1_release(m_gtkSurface);
            } else {
                gtk_surface1_destroy(m_gtkSurface);
            }
            m_gtkSurface = nullptr;
        }
        if (m_dialog != nullptr) {
            xdg_dialog_v1_destroy(m_dialog);
            m_dialog = nullptr;
        }
    }

    const DialogGlobals& m_globals;
    gtk_surface1* m_gtkSurface = nullptr;
    xdg_dialog_v1* m_dialog = nullptr;
    bool m_modal = false;
};

void OnSynced(void* data, wl_callback* callback, std::uint32_t) {
    const std::unique_ptr<QPointer<Marks>> marks(static_cast<QPointer<Marks>*>(data));
    wl_callback_destroy(callback);
    if (*marks != nullptr) (*marks)->PresentNow();
}

const wl_callback_listener SYNCED_LISTENER = {OnSynced};

// The sync's answer comes on the default queue, which Qt dispatches: after the answers
// to every request sent before it, and so after what Qt does with them.
bool Marks::Present() {
    if (m_gtkSurface == nullptr) return false;
    wl_callback* callback = wl_display_sync(m_globals.connection->Display());
    wl_callback_add_listener(callback, &SYNCED_LISTENER, new QPointer<Marks>(this));
    m_globals.connection->Flush();
    return true;
}

// Qt 6.4 sends xdg_toplevel's minimum and maximum size as the window's content size,
// though xdg-shell counts them, like the window geometry, with the decorations that
// Qt draws itself (on GNOME): mutter then takes a fixed-size dialog for smaller than
// it is and centres it half the decorations off. Qt 6.8 subtracts the margins itself.
// Double-buffered, so it holds from the first buffer on.
void FixSizeHints(QWindow& window, xdg_toplevel* toplevel) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    const QPlatformWindow* platform = window.handle();
    if (platform == nullptr || toplevel == nullptr) return;
    const std::optional<QSize> size = FixedToplevelSize(
        platform->windowMinimumSize(), platform->windowMaximumSize(), platform->frameMargins());
    if (!size) return;
    xdg_toplevel_set_max_size(toplevel, size->width(), size->height());
    xdg_toplevel_set_min_size(toplevel, size->width(), size->height());
#else
    Q_UNUSED(window);
    Q_UNUSED(toplevel);
#endif
}

}  // namespace

std::optional<QSize> FixedToplevelSize(QSize least, QSize most, QMargins margins) {
    if (margins.isNull() || least != most) return std::nullopt;
    return most.grownBy(margins);
}

void MarkModalDialogOnWayland(QWindow& window) {
    const DialogGlobals* globals = Globals();
    if (globals == nullptr) return;
    xdg_toplevel* toplevel = WaylandConnection::ToplevelOf(window);
    FixSizeHints(window, toplevel);
    if (globals->gtkShell == nullptr && globals->dialogWm == nullptr) {
        globals->connection->Flush();
        return;
    }
    Marks* marks = Marks::Of(window);
    if (marks == nullptr) marks = new Marks(window, *globals);
    marks->Mark(WaylandConnection::SurfaceOf(window), toplevel);
}

void UnmarkModalDialogOnWayland(QWindow& window) {
    if (Marks* marks = Marks::Of(window)) marks->Unmark();
}

bool PresentOnWayland(QWindow& window) {
    Marks* marks = Marks::Of(window);
    return marks != nullptr && marks->Present();
}

}  // namespace kelmora
