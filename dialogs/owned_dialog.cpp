// Runs a dialog as a window of its parent's window: transient for it, modal to it, centred over it.
#include "dialogs/owned_dialog.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>

#include "dialogs/wayland_dialog_hint.h"

namespace kelmora {
namespace {

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Keeps a frame inside the area, its top-left corner first when it is too big.
QRect KeptInside(QRect frame, const QRect& area) {
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return frame;
}

// Where the dialog's frame goes. A window not shown yet has no frame, so the
// dialog is given the owner's frame margins: the window manager decorates both.
QPoint CentredFramePosition(const QDialog& dialog, const QWidget* owner) {
    const QScreen* screen = owner != nullptr ? owner->screen() : dialog.screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect over = owner != nullptr ? owner->frameGeometry() : area;
    const QSize margins =
        owner != nullptr ? owner->frameGeometry().size() - owner->size() : QSize();
    QRect frame(QPoint(0, 0), dialog.size() + margins);
    frame.moveCenter(over.center());
    return area.isEmpty() ? frame.topLeft() : KeptInside(frame, area).topLeft();
}

// Wayland lets no client raise or activate its own window at will, but a window
// mapped anew comes up on top with the focus. mutter (GNOME) also activates one on
// gtk_surface1.present, and there the dialog is presented instead: mapped anew it
// would be marked modal again until it had the focus, and mutter passes the main
// window no pointer event meanwhile, so the release of a quick click on the main
// window's close box, whose press brought the dialog back, would never reach Qt.
// On X11 the dialog is raised and given the input focus directly: the activation
// request that activateWindow() sends (source "application") is refused by kwin_x11
// 5.27 right after a click on the main window. The application holds the focus
// then, so ICCCM lets it pass the focus on.
void BringBack(QDialog& dialog) {
    if (OnWayland()) {
        if (PresentOnWayland(*dialog.windowHandle())) return;
        dialog.hide();
        dialog.show();
        MarkModalDialogOnWayland(*dialog.windowHandle());
        return;
    }
    dialog.raise();
    dialog.activateWindow();
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT,
                            static_cast<xcb_window_t>(dialog.winId()), XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

// On X11 Qt itself answers the focus coming to a window that a modal window blocks:
// it asks for the modal window's activation and reports no focus change (Qt 6.4 and
// 6.8, QXcbWindow::relayFocusToModalWindow). This sees the main window's FocusIn.
class OwnerFocusFilter : public QAbstractNativeEventFilter {
public:
    OwnerFocusFilter(const QWidget& owner, std::function<void()> onFocus)
        : m_owner(static_cast<xcb_window_t>(owner.winId())), m_onFocus(std::move(onFocus)) {
        qApp->installNativeEventFilter(this);
    }
    ~OwnerFocusFilter() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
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

private:
    xcb_window_t m_owner;
    std::function<void()> m_onFocus;
};

}  // namespace

// Not QDialog::exec(): it ends when the dialog is hidden, and bringing it back on
// Wayland hides it for a moment. The dialog closes only through done(), which
// emits finished.
//
// Modal to Qt only off Wayland. Qt drops a window-system close request for a window
// that a modal window blocks (QGuiApplicationPrivate::processCloseEvent). On X11,
// CloseRequestFilter takes WM_DELETE_WINDOW before that, and Qt's modality gives the
// window manager _NET_WM_STATE_MODAL. On Wayland no filter can see the request: the
// close box Qt draws itself (on GNOME) sends it that way on Qt 6.4 and 6.8, and so does
// the compositor's close on Qt 6.8 (Qt 6.4 called close() directly). So there the
// dialog is not modal to Qt; the compositor still learns that it is a modal dialog
// (MarkModalDialogOnWayland; Qt 6.4 sends no such hint, Qt 6.8 sends xdg-dialog-v1's
// only for a modal window), and the game, paused in its tick, ignores the main window's
// keys meanwhile.
int RunOwnedDialog(QDialog& dialog) {
    const QWidget* owner =
        dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    const bool wayland = OnWayland();
    dialog.setWindowModality(wayland ? Qt::NonModal : Qt::WindowModal);
    dialog.move(CentredFramePosition(dialog, owner));

    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    // Once per focus the dialog has had, so a compositor that keeps the focus on
    // the owner cannot start an endless round of bringing back.
    bool dialogHadFocus = true;
    QPointer<QDialog> running(&dialog);
    const auto ownerFocused = [&dialogHadFocus, running] {
        if (running == nullptr || !running->isVisible() || !dialogHadFocus) return;
        dialogHadFocus = false;
        BringBack(*running);
    };
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &loop, [&](QWindow* focus) {
        if (focus == nullptr || !dialog.isVisible()) return;
        if (focus == dialog.windowHandle()) {
            dialogHadFocus = true;
            if (wayland) UnmarkModalDialogOnWayland(*focus);
        } else if (owner != nullptr && focus == owner->windowHandle()) {
            ownerFocused();
        }
    });
    std::unique_ptr<OwnerFocusFilter> x11Focus;
    if (owner != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
        x11Focus = std::make_unique<OwnerFocusFilter>(*owner, ownerFocused);
    }
    dialog.show();
    if (wayland) MarkModalDialogOnWayland(*dialog.windowHandle());
    loop.exec(QEventLoop::DialogExec);
    return dialog.result();
}

}  // namespace kelmora
