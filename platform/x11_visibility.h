// Whether an X11 window is in sight: not minimised, not wholly covered by other windows.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <memory>

class QWindow;

namespace kelmora {

// Qt takes an X11 window for unexposed once it is unmapped, as most window managers do
// with a minimised window, but not while the window manager keeps a minimised window
// mapped (_NET_WM_STATE_HIDDEN), nor while other windows cover it wholly: the X server
// tells that (VisibilityNotify) only to a client that asks for it, which Qt does not.
// This asks for it on one top-level window and follows both.
class X11Visibility : public QAbstractNativeEventFilter {
public:
    // Follows the window, whose native window must exist; none off X11. cameIntoSight is
    // called whenever the window comes back into sight.
    static std::unique_ptr<X11Visibility> Follow(QWindow& window,
                                                 std::function<void()> cameIntoSight);
    ~X11Visibility() override;
    X11Visibility(const X11Visibility&) = delete;
    X11Visibility& operator=(const X11Visibility&) = delete;

    bool OutOfSight() const { return m_covered || m_minimised; }
    // The native window followed; Qt makes a new one when the window is made anew.
    std::uintptr_t Window() const { return m_window; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11Visibility(void* connection, std::uintptr_t window, std::function<void()> cameIntoSight);
    void ReadState();
    void Changed(bool wasOutOfSight);

    void* m_connection;  // xcb_connection_t
    std::uintptr_t m_window;
    std::function<void()> m_cameIntoSight;
    std::uint32_t m_stateAtom = 0, m_hiddenAtom = 0;
    bool m_covered = false;
    bool m_minimised = false;
};

}  // namespace kelmora
