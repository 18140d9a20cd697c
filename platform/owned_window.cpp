// A window kept above its owner's window, and brought back there with the focus, on each window
// system.
#include "platform/owned_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/wayland_dialog.h"
#include "platform/window_system.h"
#include "platform/x11_first_frame.h"

namespace kelmora {

bool OwnedWindowMayBeModal() { return !OnWayland(); }

void ShowOnlyPainted(QWidget& window) { HoldUntilFirstPaintOnX11(window); }

void OwnedWindowShown(QWidget& window) {
    if (OnWayland()) MarkModalDialogOnWayland(*window.windowHandle());
}

void OwnedWindowFocused(QWidget& window) {
    if (OnWayland()) UnmarkModalDialogOnWayland(*window.windowHandle());
}

// Wayland lets no client raise or activate its own window at will, but a window
// mapped anew comes up on top with the focus. mutter (GNOME) also activates one on
// gtk_surface1.present, and there the window is presented instead: mapped anew it
// would be marked modal again until it had the focus, and mutter passes the owner
// no pointer event meanwhile, so the release of a quick click on the owner's close
// box, whose press brought the window back, would never reach Qt.
// On X11 the window is raised and given the input focus directly: the activation
// request that activateWindow() sends (source "application") is refused by kwin_x11
// 5.27 right after a click on the owner. The application holds the focus then, so
// ICCCM lets it pass the focus on.
void BringBack(QWidget& window) {
    if (OnWayland()) {
        if (PresentOnWayland(*window.windowHandle())) return;
        window.hide();
        window.show();
        OwnedWindowShown(window);
        return;
    }
    window.raise();
    window.activateWindow();
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT,
                            static_cast<xcb_window_t>(window.winId()), XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

OwnerFocusFilter::OwnerFocusFilter(const QWidget& owner, std::function<void()> onFocus)
    : m_onFocus(std::move(onFocus)) {
    if (!OnX11()) return;
    m_owner = static_cast<xcb_window_t>(owner.winId());
    qApp->installNativeEventFilter(this);
}

bool OwnerFocusFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_FOCUS_IN) return false;
    const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
    if (focus->event == m_owner && focus->mode != XCB_NOTIFY_MODE_GRAB &&
        focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
        QTimer::singleShot(0, qApp, m_onFocus);  // once Qt has handled the event
    }
    return false;
}

}  // namespace kelmora
