// Keeps an X11 window off a compositing window manager's screen until Qt has painted it.
#pragma once

class QWidget;

namespace kelmora {

// Qt maps an X11 window before it has painted anything in it, and mutter (GNOME)
// composites the window from its map on, frame and all, as its pixels are then: black
// through XWayland, before mutter has drawn its own title bar and before Qt's first
// paint (seen here on headless gnome-shell 43 in about half the dialogs opened, for one
// to three compositor frames; 0.5 to 1.8 s on some machines). mutter holds back a
// window with an extended sync counter (the second of _NET_WM_SYNC_REQUEST_COUNTER)
// that is odd when it is mapped, until the counter turns even after the window's first
// frame. Qt keeps only the basic counter; this gives the window an extended one for each
// first frame, from just before the map until Qt has painted what its first expose
// asked for, and then hands the window back to Qt's counter. Window managers without
// extended sync take the first counter, Qt's, as before. For windows of a fixed size:
// meanwhile mutter would wait on the extended counter for a resize. Does nothing off
// X11, or where the X server has no SYNC extension.
void HoldUntilFirstPaintOnX11(QWidget& window);

}  // namespace kelmora
