// The window manager's close request on X11, kept for a window that a modal dialog blocks.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>

class QWidget;

namespace kelmora {

// Qt drops a window-system close request for a window blocked by a modal window.
// On X11 this filter takes WM_DELETE_WINDOW for the given top-level window while
// a modal window is open and closes the window itself, as its close box asks.
// Elsewhere it does nothing: on Wayland no dialog is modal to Qt (see RunOwnedDialog),
// because there Qt 6.8's compositor close and the close box Qt draws itself (6.4 and
// 6.8) take the same dropped path and no filter sees them.
class CloseRequestFilter : public QAbstractNativeEventFilter {
public:
    // Installs itself on X11 only; removes itself when destroyed.
    explicit CloseRequestFilter(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& m_window;
    std::uint32_t m_protocolsAtom = 0;
    std::uint32_t m_deleteWindowAtom = 0;
};

}  // namespace kelmora
