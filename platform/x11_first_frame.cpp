// Keeps an X11 window off a compositing window manager's screen until Qt has painted it.
#include "platform/x11_first_frame.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "platform/window_system.h"
#include "platform/x11_atoms.h"

namespace kelmora {
namespace {

// Qt's basic counter for the window, or none.
xcb_sync_counter_t BasicCounter(xcb_connection_t* connection, xcb_window_t window,
                                xcb_atom_t property) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply == nullptr) return XCB_NONE;
    xcb_sync_counter_t counter = XCB_NONE;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        counter = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return counter;
}

// Watches the window's QWindow: its show event comes after the widget's own (in
// which a dialog fills in its controls) and before Qt maps the native window; its
// first expose after the map is painted at once, as Qt handles it.
class FirstFrameHold : public QObject {
public:
    FirstFrameHold(QWidget& window, xcb_connection_t* connection)
        : QObject(&window),
          m_window(static_cast<xcb_window_t>(window.winId())),
          m_connection(connection),
          m_property(InternAtom(connection, "_NET_WM_SYNC_REQUEST_COUNTER")) {}
    ~FirstFrameHold() override {
        if (m_counter != XCB_NONE) xcb_sync_destroy_counter(m_connection, m_counter);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            Hold();
        } else if (event->type() == QEvent::Expose && m_holding) {
            m_holding = false;
            QTimer::singleShot(0, this, [this] { Release(); });  // once Qt has painted
        }
        return false;
    }

private:
    void Hold() {
        const xcb_sync_counter_t basic = BasicCounter(m_connection, m_window, m_property);
        if (basic == XCB_NONE) return;  // Qt found no SYNC extension
        if (m_counter == XCB_NONE) {
            m_counter = xcb_generate_id(m_connection);
            xcb_sync_create_counter(m_connection, m_counter, {0, 1});
        } else {
            xcb_sync_set_counter(m_connection, m_counter, {0, 1});
        }
        const std::uint32_t counters[] = {basic, m_counter};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_property,
                            XCB_ATOM_CARDINAL, 32, 2, counters);
        m_basic = basic;
        m_holding = true;
    }

    void Release() {
        xcb_sync_set_counter(m_connection, m_counter, {0, 2});
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_property,
                            XCB_ATOM_CARDINAL, 32, 1, &m_basic);
        xcb_flush(m_connection);
    }

    xcb_window_t m_window;
    xcb_connection_t* m_connection;
    xcb_atom_t m_property;
    xcb_sync_counter_t m_basic = XCB_NONE;
    xcb_sync_counter_t m_counter = XCB_NONE;  // the extended one, ours
    bool m_holding = false;
};

}  // namespace

void HoldUntilFirstPaintOnX11(QWidget& window) {
    if (!OnX11()) return;
    xcb_connection_t* connection = QtX11Connection();
    if (connection == nullptr) return;
    window.winId();  // the native window, and its QWindow, made now
    window.windowHandle()->installEventFilter(new FirstFrameHold(window, connection));
}

}  // namespace kelmora
