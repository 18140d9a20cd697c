// The window manager's close request on X11, kept for a window that a modal dialog blocks.
#include "platform/x11_close_request.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include "platform/x11_atoms.h"

namespace kelmora {

CloseRequestFilter::CloseRequestFilter(QWidget& window) : m_window(window) {
    xcb_connection_t* connection = QtX11Connection();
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
