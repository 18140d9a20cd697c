// Tells a Wayland compositor that a window is a modal dialog of its transient parent.
#pragma once

#include <QMargins>
#include <QSize>
#include <optional>

class QWindow;

namespace kelmora {

// xdg-shell's set_parent alone leaves a dialog an ordinary window to mutter (GNOME),
// which then places it first-fit instead of centring it over its parent: mutter 43
// types a Wayland window a dialog only through gtk_shell1's gtk_surface1.set_modal,
// mutter 48 also through xdg-dialog-v1's set_modal, and centres only dialogs. This
// marks the window's surface modal through whichever of the two the compositor offers.
// Call it right after every show, before the event loop runs: the compositor places
// the window at its first buffer, and each show has a surface of its own. Does nothing
// off Wayland or where the compositor offers neither.
void MarkModalDialogOnWayland(QWindow& window);

// Takes the mark back once the dialog is placed (it has had the focus). mutter passes
// no pointer button to a window with a modal dialog (events.c), so the main window's
// close box, drawn by Qt on GNOME, would not work while the dialog is open. Unmarked,
// the dialog keeps its place and stays above its parent as any transient window does.
void UnmarkModalDialogOnWayland(QWindow& window);

// Asks the compositor to bring a marked window to the front with the focus, keeping the
// window and its place: gtk_surface1.present, which mutter grants whatever input came
// last. Sent once the compositor has answered the requests sent before: on a click on
// another window, Qt 6.4 asks for an xdg-activation token for that window and activates
// it when the token comes (QWaylandIntegration, on each new focus object; Qt 6.8 no
// longer does), and that activation must not come after the present. False where the
// window has no gtk_surface1 (the compositor offers no gtk_shell1).
bool PresentOnWayland(QWindow& window);

// The minimum and maximum size a fixed-size window's xdg_toplevel must be given where Qt
// draws the title bar itself: its content size with the decoration's margins, as
// xdg-shell counts them, like the window geometry. None for a window whose size is not
// fixed, or that has no such margins.
std::optional<QSize> FixedToplevelSize(QSize least, QSize most, QMargins margins);

}  // namespace kelmora
