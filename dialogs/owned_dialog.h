// Runs a dialog as a window of its parent's window: transient for it, modal to it, centred over it.
#pragma once

class QDialog;

namespace kelmora {

// Shows the dialog centred over its parent's window frame, modal to that window,
// and waits until it closes; returns its result. Whenever the parent's window
// takes the focus meanwhile (a click on it), the dialog comes back above it with
// the focus. A dialog without a parent is centred on the screen.
int RunOwnedDialog(QDialog& dialog);

}  // namespace kelmora
