// The window manager's close request on X11, kept for a window that a modal dialog blocks.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>

class QWidget;

namespace kelmora {

// Qt drops a window-system close request for a window blocked by a modal window.
// On X11 this filter takes WM_DELETE_WINDOW for the given top-level window while
// a modal window is open and closes the window itself, as its close box asks.
// Elsewhere it does nothing: Qt's Wayland client already lets such a close through.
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
