// A window kept above its owner's window, and brought back there with the focus, on each window
// system.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

class QWidget;

namespace kelmora {

// Whether an owned window may be modal to Qt: not on Wayland, where Qt drops the close
// requests of a window that a modal window blocks and no filter sees them (see
// RunOwnedDialog).
bool OwnedWindowMayBeModal();

// Keeps the window, a fixed-size one, off the screen at each show until it is painted
// (see HoldUntilFirstPaintOnX11). Qt's Wayland windows need nothing: they attach no
// buffer before their first paint. Before the first show.
void ShowOnlyPainted(QWidget& window);

// Tells the window system what the window is, right after each show: on Wayland, a
// modal dialog of its transient parent, until OwnedWindowFocused.
void OwnedWindowShown(QWidget& window);
// The window has had the focus, so it is placed.
void OwnedWindowFocused(QWidget& window);

// Brings the shown window back above its owner with the focus.
void BringBack(QWidget& window);

// On X11 Qt itself answers the focus coming to a window that a modal window blocks:
// it asks for the modal window's activation and reports no focus change (Qt 6.4 and
// 6.8, QXcbWindow::relayFocusToModalWindow). This sees the owner's FocusIn and calls
// onFocus once Qt has handled it. Does nothing off X11.
class OwnerFocusFilter : public QAbstractNativeEventFilter {
public:
    OwnerFocusFilter(const QWidget& owner, std::function<void()> onFocus);
    OwnerFocusFilter(const OwnerFocusFilter&) = delete;
    OwnerFocusFilter& operator=(const OwnerFocusFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t m_owner = 0;  // the owner's X window, 0 off X11
    std::function<void()> m_onFocus;
};

}  // namespace kelmora
