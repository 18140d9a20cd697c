"""Input through a compositor's own Wayland protocols, spoken over its socket: a virtual
keyboard for wlroots compositors (sway), which uploads an XKB keymap (made with xkbcommon
from evdev's rules, as for a physical keyboard, or given as text) and sends key events
with timestamps as a physical keyboard does, and KWin's fake input.

Only the few requests and events needed are encoded here: wl_display, wl_registry,
wl_callback, wl_seat, zwp_virtual_keyboard_manager_v1 / zwp_virtual_keyboard_v1 and
org_kde_kwin_fake_input."""
import array
import ctypes
import os
import socket
import struct
import sys
import time
from typing import Dict, List, Optional, Sequence, Tuple

from . import keys

Keymap = Tuple[str, Dict[str, int]]  # the keymap's text and its modifiers' masks

XKB_KEYMAP_FORMAT_TEXT_V1 = 1
READ_TIMEOUT = 60.0  # seconds for the compositor's answer, even under load


class WaylandError(Exception):
    pass


class _RuleNames(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p) for name in ("rules", "model", "layout", "variant", "options")]


def standard_keymap(layout: str) -> Keymap:
    """The keymap text xkbcommon makes from evdev's rules for a pc105 keyboard, with its
    Shift and Control masks."""
    xkb = ctypes.CDLL("libxkbcommon.so.0")
    xkb.xkb_context_new.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(_RuleNames), ctypes.c_int]
    xkb.xkb_keymap_get_as_string.restype = ctypes.c_void_p
    xkb.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xkb.xkb_keymap_mod_get_index.restype = ctypes.c_uint32
    xkb.xkb_keymap_mod_get_index.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    for name in ("xkb_keymap_unref", "xkb_context_unref"):
        getattr(xkb, name).argtypes = [ctypes.c_void_p]
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]

    context = xkb.xkb_context_new(0)
    names = _RuleNames(b"evdev", b"pc105", layout.encode(), b"", b"")
    keymap = xkb.xkb_keymap_new_from_names(context, ctypes.byref(names), 0)
    if not keymap:
        raise WaylandError("xkbcommon cannot make the %s keymap" % layout)
    text_pointer = xkb.xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)
    text = ctypes.string_at(text_pointer).decode()
    masks = {name: 1 << xkb.xkb_keymap_mod_get_index(keymap, name.encode()) for name in ("Shift", "Control")}
    libc.free(text_pointer)
    xkb.xkb_keymap_unref(keymap)
    xkb.xkb_context_unref(context)
    return text, masks


def letters_keymap(symbols: Sequence[str]) -> Keymap:
    """A keymap as on-screen keyboards and typing tools upload: the given keysyms on
    consecutive key codes from 9 (evdev code 1) on, so letters land on the digit row's codes."""
    codes = "".join("<K%d> = %d;\n" % (i, 9 + i) for i in range(len(symbols)))
    keys = "".join("key <K%d> {[ %s ]};\n" % (i, symbol) for i, symbol in enumerate(symbols))
    text = ("xkb_keymap {\nxkb_keycodes \"(unnamed)\" {\nminimum = 8;\nmaximum = 255;\n%s};\n"
            "xkb_types \"(unnamed)\" { include \"complete\" };\n"
            "xkb_compatibility \"(unnamed)\" { include \"complete\" };\n"
            "xkb_symbols \"(unnamed)\" {\n%s};\n};\n" % (codes, keys))
    return text, {"Shift": 1, "Control": 4}


class WaylandClient:
    """A connection to a compositor with its registry's globals, for the few requests the
    tests send; roundtrip() reads the events and keeps only the globals and errors."""

    def __init__(self, socket_path: str):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(READ_TIMEOUT)
        self.socket.connect(socket_path)
        self.buffer = b""
        self.next_id = 2
        self.globals: Dict[str, Tuple[int, int]] = {}  # the last of each interface: (name, version)
        self.announced: List[Tuple[str, int]] = []  # every global as (interface, name), in order
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.roundtrip()

    def roundtrip(self) -> None:
        """Waits until the compositor has handled every request sent so far."""
        callback = self._sync()
        while True:
            obj, opcode, payload = self._event()
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name = struct.unpack("<I", payload[:4])[0]
                interface, rest = self._string(payload[4:])
                self.globals[interface] = (name, struct.unpack("<I", rest[:4])[0])
                self.announced.append((interface, name))
            if obj == callback:
                return

    def close(self) -> None:
        self.socket.close()

    def _bind(self, interface: str, version: int, name: Optional[int] = None) -> int:
        """Binds the global of that name, or the interface's last one."""
        if interface not in self.globals:
            raise WaylandError("the compositor has no " + interface)
        if name is None:
            name = self.globals[interface][0]
        new = self._new_id()
        encoded = interface.encode() + b"\0"
        padded = encoded + b"\0" * (-len(encoded) % 4)
        self._send(self.registry, 0, struct.pack("<II", name, len(encoded)) + padded + struct.pack("<II", version, new))
        return new

    def _sync(self) -> int:
        """A wl_display.sync: its callback, done once the compositor has handled every
        request before it."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))
        return callback

    def _event(self) -> Tuple[int, int, bytes]:
        """The next event as (object, opcode, payload); a wl_display.error raises."""
        obj, opcode, payload = self._read_message()
        if obj == 1 and opcode == 0:
            _, code = struct.unpack("<II", payload[:8])
            raise WaylandError("protocol error %d: %s" % (code, self._string(payload[8:])[0]))
        return obj, opcode, payload

    def _new_id(self) -> int:
        self.next_id += 1
        return self.next_id - 1

    def _send(self, obj: int, opcode: int, payload: bytes, fds: Sequence[int] = ()) -> None:
        message = struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
        self.socket.sendmsg([message], ancillary)

    def _read_message(self) -> Tuple[int, int, bytes]:
        while True:
            if len(self.buffer) >= 8:
                obj, word = struct.unpack("<II", self.buffer[:8])
                size = word >> 16
                if len(self.buffer) >= size:
                    payload, self.buffer = self.buffer[8:size], self.buffer[size:]
                    return obj, word & 0xFFFF, payload
            try:
                data, _, _, _ = self.socket.recvmsg(65536, socket.CMSG_SPACE(16 * 4))
            except socket.timeout:
                raise WaylandError("no answer from the compositor in %.0f s" % READ_TIMEOUT) from None
            if not data:
                raise WaylandError("the compositor closed the connection")
            self.buffer += data

    @staticmethod
    def _string(payload: bytes) -> Tuple[str, bytes]:
        length = struct.unpack("<I", payload[:4])[0]
        text = payload[4:4 + length - 1].decode()
        return text, payload[4 + length + (-length % 4):]


class VirtualKeyboard(WaylandClient):
    """zwp_virtual_keyboard_v1 on the compositor's seat."""

    def __init__(self, socket_path: str):
        super().__init__(socket_path)
        self.masks: Dict[str, int] = {}
        seat = self._bind("wl_seat", 1)
        manager = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        self.keyboard = self._new_id()
        self._send(manager, 0, struct.pack("<II", seat, self.keyboard))  # create_virtual_keyboard
        self.roundtrip()

    def upload_keymap(self, keymap: Keymap) -> None:
        """keymap: (text, masks) from standard_keymap or letters_keymap."""
        text, self.masks = keymap
        data = text.encode() + b"\0"
        fd = os.memfd_create("keymap")
        try:
            os.write(fd, data)
            self._send(self.keyboard, 0, struct.pack("<II", XKB_KEYMAP_FORMAT_TEXT_V1, len(data)), fds=[fd])
            self.roundtrip()
        finally:
            os.close(fd)

    def chord(self, name: str) -> None:
        """Presses and releases a key, e.g. 'S', 'Ctrl+9', 'Ctrl+Shift+1', as quickly as a
        person types it: the modifiers go down first and up last. 'K12' is the key of
        event code 12, whatever the keymap puts there."""
        *modifiers, key = name.split("+")
        mask = 0
        for modifier in modifiers:
            mask |= self.masks["Control" if modifier == "Ctrl" else modifier]
            self._key(keys.code(modifier), True)
            self._modifiers(mask)
        self._key(keys.code(key), True)
        self._key(keys.code(key), False)
        for modifier in reversed(modifiers):
            self._key(keys.code(modifier), False)
        if modifiers:
            self._modifiers(0)
        self.roundtrip()

    def _key(self, code: int, pressed: bool) -> None:
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        self._send(self.keyboard, 1, struct.pack("<III", stamp, code, 1 if pressed else 0))

    def _modifiers(self, depressed: int) -> None:
        self._send(self.keyboard, 2, struct.pack("<IIII", depressed, 0, 0, 0))


class FakeInput(WaylandClient):
    """KWin's org_kde_kwin_fake_input: keys by their evdev codes, the pointer at positions in
    the compositor's logical coordinates, buttons. KWin offers it only to clients whose
    executable it can read in /proc, so to one running as KWin's own user: serve_fake_input."""

    def __init__(self, socket_path: str):
        super().__init__(socket_path)
        version = min(4, self.globals.get("org_kde_kwin_fake_input", (0, 0))[1])
        if version < 4:
            raise WaylandError("the compositor offers no org_kde_kwin_fake_input of version 4")
        self.input = self._bind("org_kde_kwin_fake_input", version)
        self._send(self.input, 0, self._strings("kelmora tests", "end-to-end tests"))  # authenticate
        self.roundtrip()

    def key(self, code: int, pressed: bool) -> None:
        self._send(self.input, 10, struct.pack("<II", code, 1 if pressed else 0))  # keyboard_key

    def button(self, button: int, pressed: bool) -> None:
        self._send(self.input, 2, struct.pack("<II", button, 1 if pressed else 0))  # button

    def move(self, x: float, y: float) -> None:
        self._send(self.input, 9, struct.pack("<ii", round(x * 256), round(y * 256)))  # pointer_motion_absolute

    @staticmethod
    def _strings(*texts: str) -> bytes:
        payload = b""
        for text in texts:
            encoded = text.encode() + b"\0"
            payload += struct.pack("<I", len(encoded)) + encoded + b"\0" * (-len(encoded) % 4)
        return payload


def serve_fake_input(socket_path: str) -> None:
    """Reads requests from stdin, one a line: "key CODE 0|1", "button CODE 0|1", "move X Y";
    after each line, a round trip, then "ok" (or "error: ...") on stdout."""
    try:
        device = FakeInput(socket_path)
    except (OSError, WaylandError) as error:
        print("error: %s" % error, flush=True)
        return
    print("ok", flush=True)
    for line in sys.stdin:
        request, *args = line.split()
        try:
            if request == "move":
                device.move(float(args[0]), float(args[1]))
            else:
                getattr(device, request)(int(args[0]), args[1] == "1")
            device.roundtrip()
            print("ok", flush=True)
        except (OSError, WaylandError) as error:
            print("error: %s" % error, flush=True)
            return
