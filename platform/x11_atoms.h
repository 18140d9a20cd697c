// X11 atoms by name, on Qt's connection to the X server.
#pragma once

#include <xcb/xcb.h>

namespace kelmora {

// Qt's connection to the X server; none off X11.
xcb_connection_t* QtX11Connection();
// The atom of that name (made if the server has none yet); XCB_ATOM_NONE on a failure.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);

}  // namespace kelmora
