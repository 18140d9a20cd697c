"""Headless mutter: mutter's ScreenCast of the monitor into pipewiresrc for screenshots,
RemoteDesktop for keys and the pointer, DisplayConfig for the scale (see session.py). Plain
mutter here; gnome_shell.py adds gnome-shell's own calls."""
import os
from typing import Any, Dict, Optional, Sequence

from . import keys
from .outcome import Unavailable
from .screenshots import Image
from .session import Desktop, dbus, pump_dbus

# New ScreenCast streams tried for one screenshot before giving up.
SHOT_ATTEMPTS = 3
FRAME_TIMEOUT = 10  # seconds for a new stream's first frame


class MutterBase(Desktop):
    """What mutter and gnome-shell share: ScreenCast of the monitor into pipewiresrc for
    screenshots, RemoteDesktop for keys and the pointer, DisplayConfig for the scale."""

    pipewire = True
    recorded: Sequence[str] = ("",)  # the monitors' connectors that shot() can take

    def _gsettings_keyfile(self, settings: Dict[str, Dict[str, str]]) -> None:
        """gsettings in a key file of the session's own (GSETTINGS_BACKEND=keyfile)."""
        directory = os.path.join(self.runtime, "config", "glib-2.0", "settings")
        os.makedirs(directory)
        for path in (os.path.join(self.runtime, "config"), os.path.dirname(directory), directory):
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
        text = "".join("[%s]\n%s\n" % (group, "\n".join("%s=%s" % kv for kv in keys.items()))
                       for group, keys in settings.items())
        self._write(os.path.join(directory, "keyfile"), text)

    def _settings(self) -> Dict[str, Dict[str, str]]:
        features = ["'scale-monitor-framebuffer'"] if self.scale != int(self.scale) else []
        return {"org/gnome/mutter": {"experimental-features": "[%s]" % ", ".join(features)},
                "org/gnome/desktop/interface": {"enable-animations": "false"},
                "org/gnome/desktop/peripherals/keyboard": {"repeat": "false"}}

    def _environment(self) -> Dict[str, str]:
        env = super()._environment()
        env.update(GSETTINGS_BACKEND="keyfile", XDG_SESSION_TYPE="wayland", NO_AT_BRIDGE="1",
                   GTK_A11Y="none")
        return env

    def _after_start(self) -> None:
        if self.scale != 1:
            self.set_scale(self.scale)
        self._start_remote_desktop()

    def _interface(self, name: str, path: str, interface: str) -> Any:
        return dbus.Interface(self.bus.get_object(name, path), interface)

    def set_scale(self, scale: float) -> None:
        """Scales the one monitor through org.gnome.Mutter.DisplayConfig ApplyMonitorsConfig."""
        config = self._interface("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                 "org.gnome.Mutter.DisplayConfig")
        serial, monitors, _, _ = config.GetCurrentState()
        (connector, _, _, _), modes, _ = monitors[0]
        mode = next(m for m in modes if m[6].get("is-current"))
        if not any(abs(s - scale) < 1e-6 for s in mode[5]):
            raise Unavailable("%s offers no scale %s for %dx%d, only %s"
                              % (self.name, scale, mode[1], mode[2], [float(s) for s in mode[5]]))
        exact = next(s for s in mode[5] if abs(s - scale) < 1e-6)
        logical = [(dbus.Int32(0), dbus.Int32(0), dbus.Double(exact), dbus.UInt32(0), True,
                    [(connector, mode[0], dbus.Dictionary({}, signature="sv"))])]
        config.ApplyMonitorsConfig(serial, dbus.UInt32(1), logical, dbus.Dictionary({}, signature="sv"))
        self._wait("the monitor at scale %s" % scale,
                   lambda: abs(config.GetCurrentState()[2][0][2] - exact) < 1e-6, timeout=60)

    def _logical_layout(self) -> bool:
        config = self._interface("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                 "org.gnome.Mutter.DisplayConfig")
        return int(config.GetCurrentState()[3].get("layout-mode", 2)) == 1

    def _start_remote_desktop(self) -> None:
        name = "org.gnome.Mutter.RemoteDesktop"
        remote = self._interface(name, "/org/gnome/Mutter/RemoteDesktop", name)
        path = remote.CreateSession()
        self.remote = self._interface(name, path, name + ".Session")
        self.session_path, self.session_closed = path, False
        self.remote.connect_to_signal("Closed", lambda: self._session_closed(path))
        session_id = self.bus.get_object(name, path).Get(name + ".Session", "SessionId",
                                                          dbus_interface="org.freedesktop.DBus.Properties")
        cast_name = "org.gnome.Mutter.ScreenCast"
        cast = self._interface(cast_name, "/org/gnome/Mutter/ScreenCast", cast_name)
        cast_path = cast.CreateSession({"remote-desktop-session-id": session_id})
        cast_session = self._interface(cast_name, cast_path, cast_name + ".Session")
        # One stream for each monitor shot (RecordMonitor's "" is the primary one); the
        # first one's also places the pointer.
        self.stream_paths = [cast_session.RecordMonitor(connector, {"cursor-mode": dbus.UInt32(0)})  # no pointer
                             for connector in self.recorded]
        self.stream_path = self.stream_paths[0]
        found: Dict[str, int] = {}
        for connector, stream_path in zip(self.recorded, self.stream_paths):
            self.bus.get_object(cast_name, stream_path).connect_to_signal(
                "PipeWireStreamAdded", lambda node, c=connector: found.setdefault(c, node),
                dbus_interface=cast_name + ".Stream")
        self.remote.Start()
        self.nodes = self._wait("the ScreenCast streams' PipeWire nodes",
                                lambda: len(found) == len(self.recorded) and dict(found))
        # mutter makes its virtual keyboard and pointer on their first events, and only then
        # does the seat have them: a key pressed before a client saw the keyboard is lost.
        # So both are made now, before any client.
        self.remote.NotifyKeyboardKeycode(dbus.UInt32(keys.code("Shift")), True)
        self.remote.NotifyKeyboardKeycode(dbus.UInt32(keys.code("Shift")), False)
        self.move_pointer(self.width - 1, self.height - 1)

    def _session_closed(self, path: str) -> None:
        if path == self.session_path:  # not one stopped before
            self.session_closed = True

    def shot(self, output: Optional[str] = None) -> Image:
        """One frame of the monitor's ScreenCast stream (the output's by its connector, else
        the first recorded): a new PipeWire stream each time, for which mutter paints a frame
        of the present screen."""
        import gi
        gi.require_version("Gst", "1.0")
        from gi.repository import Gst
        if not Gst.is_initialized():
            Gst.init(None)
        os.environ["PIPEWIRE_RUNTIME_DIR"] = self.runtime
        # Now and then the new stream's buffers are refused as it starts (PipeWire logs
        # "invalid memory type") and no frame comes, or under load mutter closes the session
        # and its streams with it; the shot then tries a new stream, in a new session if so.
        for _ in range(SHOT_ATTEMPTS):
            pump_dbus()
            if self.session_closed:
                print("%s closed the RemoteDesktop session: a new one" % self.name)
                self._close_input()
                self._start_remote_desktop()
            frame = self._shot_once(self.nodes[self.recorded[0] if output is None else output])
            if frame is not None:
                return frame
            self._repaint()
        raise Unavailable("%s: no frame from the ScreenCast stream in %d streams of %d s each\n%s"
                          % (self.name, SHOT_ATTEMPTS, FRAME_TIMEOUT, self.log_tail()))

    def _repaint(self) -> None:
        """Has the compositor paint its monitors again, where it can be told to: a stream
        sends a frame when mutter paints one."""

    def _shot_once(self, node: int) -> Optional[Image]:
        """A frame from a new stream of the monitor, or None if none came in time or the
        stream cannot be played."""
        from gi.repository import Gst
        pipeline = Gst.parse_launch("pipewiresrc path=%d num-buffers=1 always-copy=true ! videoconvert ! "
                                    "video/x-raw,format=RGB ! appsink name=sink sync=false" % node)
        try:
            sink = pipeline.get_by_name("sink")
            if pipeline.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE:
                return None  # the stream is gone
            sample = sink.emit("try-pull-sample", FRAME_TIMEOUT * Gst.SECOND)
            if sample is None:
                return None
            structure = sample.get_caps().get_structure(0)
            width, height = structure.get_value("width"), structure.get_value("height")
            buffer = sample.get_buffer()
            data = buffer.extract_dup(0, buffer.get_size())
        finally:
            pipeline.set_state(Gst.State.NULL)
        stride = (width * 3 + 3) & ~3
        if stride != width * 3:
            data = b"".join(data[y * stride:y * stride + width * 3] for y in range(height))
        return Image.from_rgb(width, height, data)

    def _key(self, code: int, pressed: bool) -> None:
        self.remote.NotifyKeyboardKeycode(dbus.UInt32(code), pressed)

    def _button(self, button: int, pressed: bool) -> None:
        self.remote.NotifyPointerButton(dbus.Int32(button), pressed)

    def move_pointer(self, x: float, y: float) -> None:
        # The stream's coordinates are the monitor's device pixels, even where its size is
        # given in logical ones (scale-monitor-framebuffer).
        self.remote.NotifyPointerMotionAbsolute(self.stream_path, dbus.Double(x), dbus.Double(y))

    def _flush_input(self) -> None:
        # The calls return once mutter has queued the events; a round trip on the bus after
        # them leaves it a moment to dispatch them to the client.
        self.bus.name_has_owner("org.gnome.Mutter.RemoteDesktop")

    def _close_input(self) -> None:
        remote = getattr(self, "remote", None)
        if remote is not None and self.bus is not None:
            try:
                remote.Stop()
            except dbus.DBusException:
                pass
            self.remote = None


class Mutter(MutterBase):
    """Plain mutter, headless, with one virtual monitor. It cannot tell its windows'
    rectangles (see screenshots.find_frame and find_faces) and has no call that closes a window; its
    close keybinding, Alt+F4, is close_window's way."""

    name = "mutter"
    programs = ("mutter", "pipewire", "wireplumber", "dbus-run-session")

    def _start(self) -> None:
        self._gsettings_keyfile(self._settings())
        self._launch(["mutter", "--headless", "--wayland", "--no-x11",
                      "--virtual-monitor", "%dx%d" % (self.width, self.height)], pipewire=True)
        self._wait_for_socket()
        self._connect_bus(["org.gnome.Mutter.DisplayConfig", "org.gnome.Mutter.ScreenCast",
                           "org.gnome.Mutter.RemoteDesktop"])
        self._after_start()

    def close_window(self, title: str = "") -> None:
        """Alt+F4, mutter's close keybinding: it closes the focused window, whatever its
        title, as plain mutter has no call that closes a window by name."""
        self.press("Alt+F4")
