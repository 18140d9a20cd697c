"""A few Xlib calls through ctypes: the root window's pixels (a screenshot in a few
milliseconds, where ImageMagick's import takes a tenth of a second and more under load),
client messages to a window or to the window manager, and a window of the harness's own."""
import ctypes
from typing import Optional, Sequence, Union

from .outcome import fail
from .screenshots import Image, Rect


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def _xlib() -> ctypes.CDLL:
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapWindow.argtypes = x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return x11


class Connection:
    """A connection to an X server, for as long as the `with` lasts."""

    def __init__(self, display: str):
        self.x11 = _xlib()
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            fail("cannot open the X display %s" % display)

    def __enter__(self) -> "Connection":
        return self

    def __exit__(self, *exc: object) -> None:
        self.x11.XCloseDisplay(self.dpy)

    def atom(self, name: str) -> int:
        return self.x11.XInternAtom(self.dpy, name.encode(), 0)

    def screenshot(self, rect: Optional[Rect] = None) -> Image:
        """The root window (the whole screen, or the rectangle of it) as RGB, from a 24-bit
        TrueColor screen."""
        x, y, width, height = rect or (0, 0, self.x11.XDisplayWidth(self.dpy, 0), self.x11.XDisplayHeight(self.dpy, 0))
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self.x11.XGetImage(self.dpy, self.x11.XDefaultRootWindow(self.dpy), x, y, width, height,
                                   all_planes, z_pixmap)
        if not image:
            fail("XGetImage failed")
        try:
            info = image.contents
            if info.bits_per_pixel != 32 or info.byte_order != 0 or info.red_mask != 0xFF0000:
                fail("the screen is not 32-bit BGRX: %d bits, byte order %d" % (info.bits_per_pixel, info.byte_order))
            raw = ctypes.string_at(info.data, info.bytes_per_line * height)
        finally:
            self.x11.XDestroyImage(image)
        stride = info.bytes_per_line
        if stride != 4 * width:
            raw = b"".join(raw[y * stride:y * stride + 4 * width] for y in range(height))
        rgb = bytearray(3 * width * height)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return Image.from_rgb(width, height, bytes(rgb))

    def create_window(self) -> int:
        """A small unmapped top-level window, there until destroyed or the connection closes."""
        return self.x11.XCreateSimpleWindow(self.dpy, self.x11.XDefaultRootWindow(self.dpy), 0, 0, 16, 16, 0, 0, 0)

    def map_window(self, window: int) -> None:
        """Asks for the window to be mapped: under a window manager, a MapRequest to it."""
        self.x11.XMapWindow(self.dpy, window)
        self.x11.XFlush(self.dpy)

    def destroy_window(self, window: int) -> None:
        self.x11.XDestroyWindow(self.dpy, window)
        self.x11.XFlush(self.dpy)

    def send_client_message(self, window: int, message_type: str, data: Sequence[Union[int, str]],
                            to_root: bool = False) -> None:
        """Sends a 32-bit client message about window: to the window itself, or to the root
        window as a request to the window manager. The data items that are strings are
        atom names."""
        event = _ClientMessage(type=33, window=window, format=32, message_type=self.atom(message_type))  # ClientMessage
        for i, item in enumerate(data):
            event.data[i] = self.atom(item) if isinstance(item, str) else item
        if to_root:
            substructure = (1 << 19) | (1 << 20)  # SubstructureNotify and SubstructureRedirect
            self.x11.XSendEvent(self.dpy, self.x11.XDefaultRootWindow(self.dpy), 0, substructure, ctypes.byref(event))
        else:
            self.x11.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.dpy)


def screenshot(display: str, rect: Optional[Rect] = None) -> Image:
    with Connection(display) as connection:
        return connection.screenshot(rect)


def send_client_message(display: str, window: int, message_type: str, data: Sequence[Union[int, str]],
                        to_root: bool = False) -> None:
    with Connection(display) as connection:
        connection.send_client_message(window, message_type, data, to_root)


def send_close(display: str, window: int) -> None:
    """Asks the window to close as a window manager would: WM_DELETE_WINDOW."""
    send_client_message(display, window, "WM_PROTOCOLS", ["WM_DELETE_WINDOW"])
