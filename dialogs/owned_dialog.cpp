// Runs a dialog as a window of its parent's window: transient for it, modal to it, centred over it.
#include "dialogs/owned_dialog.h"

#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "platform/owned_window.h"

namespace kelmora {
namespace {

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
// (OwnedWindowShown; Qt 6.4 sends no such hint, Qt 6.8 sends xdg-dialog-v1's only for
// a modal window), and the game, paused in its tick, ignores the main window's keys
// meanwhile.
int RunOwnedDialog(QDialog& dialog) {
    const QWidget* owner =
        dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    dialog.setWindowModality(OwnedWindowMayBeModal() ? Qt::WindowModal : Qt::NonModal);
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
            OwnedWindowFocused(dialog);
        } else if (owner != nullptr && focus == owner->windowHandle()) {
            ownerFocused();
        }
    });
    std::unique_ptr<OwnerFocusFilter> ownerFocus;
    if (owner != nullptr) ownerFocus = std::make_unique<OwnerFocusFilter>(*owner, ownerFocused);
    ShowOnlyPainted(dialog);
    dialog.show();
    OwnedWindowShown(dialog);
    loop.exec(QEventLoop::DialogExec);
    return dialog.result();
}

}  // namespace kelmora
