// The window manager's close request on X11, kept for a window that a modal dialog blocks.
#include "platform/x11_close_request.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace kelmora {
namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

CloseRequestFilter::CloseRequestFilter(QWidget& window) : m_window(window) {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;  // not on X11
    m_protocolsAtom = InternAtom(connection, "WM_PROTOCOLS");
    m_deleteWindowAtom = InternAtom(connection, "WM_DELETE_WINDOW");
    if (m_protocolsAtom != XCB_ATOM_NONE && m_deleteWindowAtom != XCB_ATOM_NONE) {
        qApp->installNativeEventFilter(this);
    }
}

bool CloseRequestFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Without a modal window Qt delivers the request itself.
    if (eventType != "xcb_generic_event_t" || QGuiApplication::modalWindow() == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE) return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    if (request->type != m_protocolsAtom || request->format != 32 ||
        request->data.data32[0] != m_deleteWindowAtom || request->window != m_window.winId()) {
        return false;
    }
    m_window.close();  // a close from the program itself is never refused
    return true;
}

}  // namespace kelmora
