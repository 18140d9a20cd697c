// X11 atoms by name, on Qt's connection to the X server.
#include "platform/x11_atoms.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace kelmora {

// Gets at the X connection Qt already holds and looks up atoms by name on it, one blocking round
// trip each.
xcb_connection_t* QtX11Connection() {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // xcb allocates replies with malloc, and the caller frees them.
    std::free(reply);
    return atom;
}

}  // namespace kelmora
