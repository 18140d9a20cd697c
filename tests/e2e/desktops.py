"""Headless Wayland desktops for end-to-end tests: plain mutter, gnome-shell and KWin.

Each runs as an unprivileged user (as root: the user nobody) in a session of its own: a
runtime directory, a D-Bus session bus that the test's user may use too, and for mutter and
gnome-shell PipeWire and WirePlumber for their ScreenCast. Each gives a Wayland client's
environment, screenshots of the whole output, key presses and pointer clicks through the
compositor's own input, and where the compositor can tell, the windows' rectangles and
closing a window the compositor's way.

Positions and sizes are the output's device pixels, as in the screenshots. Keys are named
as in KEY_CODES, chords as "Ctrl+Shift+1".

                 screenshot          keys, pointer           windows, close, stacking, moves
  Mutter         ScreenCast monitor  RemoteDesktop           none (find_frame, find_faces);
                 into pipewiresrc                            Alt+F4 to the focused window
  GnomeShell     the same            the same                Eval (unsafe mode)
  KWin           its Xvfb's screen   org_kde_kwin_fake_input a KWin script
                 (ImageMagick's import)

Qt draws its own title bar on mutter and gnome-shell, KWin draws it on KWin (Breeze, from
kwin-style-breeze, with borders); close_button finds the close box of either in a
screenshot. Scales: 1 and 2 everywhere, and on mutter and gnome-shell fractional ones
through scale-monitor-framebuffer (which Qt 6.4 renders at the next whole scale).

For example, closing the game with its close box:

    with desktops.KWin(scale=2) as desktop:
        game = subprocess.Popen([path], env=desktop.client_env())
        ...  # once its window shows
        shot = desktop.shot()
        window = desktop.window("Kelmora") or desktops.find_faces(shot)[0]  # plain mutter: its title bar
        desktop.click(*desktops.close_button(shot, window))

Needs python3-dbus and python3-gi with GStreamer's typelib (Debian's python3), and for KWin
Xvfb and ImageMagick."""
import collections
import os
import pwd
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Image  # noqa: E402
from virtual_keyboard import WaylandClient, WaylandError  # noqa: E402

try:
    import dbus
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib
    DBusGMainLoop(set_as_default=True)
    DBusException = dbus.DBusException
except ImportError as error:
    dbus = None
    IMPORT_ERROR = "python3-dbus and python3-gi (run with Debian's python3): %s" % error

    class DBusException(Exception):
        pass

# Linux input event codes.
KEY_CODES = {
    "Esc": 1, "Escape": 1, "1": 2, "2": 3, "3": 4, "4": 5, "5": 6, "6": 7, "7": 8, "8": 9, "9": 10,
    "0": 11, "Tab": 15, "Return": 28, "Space": 57, "F4": 62,
    "Shift": 42, "Ctrl": 29, "Alt": 56, "Super": 125,
    "Up": 103, "Left": 105, "Right": 106, "Down": 108,
}
KEY_CODES.update((letter, code) for letters, first in (("QWERTYUIOP", 16), ("ASDFGHJKL", 30), ("ZXCVBNM", 44))
                 for code, letter in enumerate(letters, first))
BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}

# New ScreenCast streams tried for one screenshot before giving up.
SHOT_ATTEMPTS = 3

# A window as stacking() tells it. frame: (x, y, width, height) with the decoration, whoever
# draws it (on mutter and gnome-shell Qt's own title bar is inside); content: the surface
# without a decoration the compositor draws, None where the compositor cannot tell it from
# the frame; focused: a bool; kind: "normal", "dialog" or "modal_dialog" as the compositor
# types the window.
Window = collections.namedtuple("Window", "title frame content focused kind")

BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%(type)s</type>
  <listen>unix:path=%(socket)s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="root"/>
    <allow user="%(user)s"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Unavailable(Exception):
    """A desktop cannot start here, or cannot do what was asked; the message says why."""


def missing_python_modules():
    return None if dbus is not None else IMPORT_ERROR


def wait_until(what, predicate, timeout, check=None, interval=0.05):
    """predicate()'s first true value; check() is called on each round and may raise."""
    deadline = time.monotonic() + timeout
    while True:
        if check is not None:
            check()
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Unavailable("timed out after %.0f s waiting for %s" % (timeout, what))
        if dbus is not None:
            context = GLib.MainContext.default()
            while context.iteration(False):
                pass
        time.sleep(interval)


def rgb_image(width, height, rgb):
    return Image(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def find_frame(shot, frame, within=None, sample_rows=24, max_hits=64):
    """Where the picture frame (an Image, such as kelmora-sim's frame) is in the screenshot
    shot, found by its rows, for compositors that cannot tell where a window is: the
    position (x, y) at which the most of frame's rows are found whole, and their number;
    None if no row is. within: a box (x0, y0, x1, y1) of shot to look in."""
    width, height = frame.width, frame.height
    row_bytes = width * 3
    x0, y0, x1, y1 = within or (0, 0, shot.width, shot.height)
    votes = {}
    for r in range(0, height, max(1, height // sample_rows)):
        row = frame.data[r * row_bytes:(r + 1) * row_bytes]
        hits, start = [], 0
        while len(hits) <= max_hits:
            start = shot.data.find(row, start)
            if start < 0:
                break
            if start % 3 == 0:
                x, y = (start // 3) % shot.width, (start // 3) // shot.width
                if x0 <= x and x + width <= min(x1, shot.width) and y0 <= y - r and y - r + height <= y1:
                    hits.append((x, y - r))
            start += 1
        if len(hits) <= max_hits:  # a row found in too many places tells nothing
            for hit in hits:
                votes[hit] = votes.get(hit, 0) + 1
    best = None
    for x, y in sorted(votes, key=votes.get, reverse=True)[:8]:
        matching = sum(1 for r in range(height) if shot.data[3 * ((y + r) * shot.width + x):][:row_bytes]
                       == frame.data[r * row_bytes:(r + 1) * row_bytes])
        if best is None or matching > best[2]:
            best = (x, y, matching)
    return best


def is_face(pixel):
    """The light grey of a dialog's face (and of title bars), not a colour of the maze."""
    return max(pixel) - min(pixel) <= 16 and min(pixel) >= 160


def find_faces(shot, within=None, min_width=80, min_height=16, step=2, gap=24):
    """Rectangles (x, y, width, height) of light grey in the screenshot, the largest first:
    dialogs' faces and title bars, where a compositor cannot tell them. Text, icons and
    buttons up to `gap` pixels wide do not break a face. Rows and columns are sampled every
    `step` pixels, so edges are found to within that."""
    x0, y0, x1, y1 = within or (0, 0, shot.width, shot.height)
    open_rects, found = {}, []
    for y in range(y0, y1, step):
        runs, start, last = [], None, None
        for x in range(x0, x1, step):
            if is_face(shot.pixel(x, y)):
                if start is None or x - last > gap:
                    if start is not None:
                        runs.append((start, last + step))
                    start = x
                last = x
        if start is not None:
            runs.append((start, last + step))
        still_open = {}
        for run in (r for r in runs if r[1] - r[0] >= min_width):
            same = next((key for key in open_rects
                         if abs(key[0] - run[0]) <= 2 * step and abs(key[1] - run[1]) <= 2 * step), None)
            still_open[same or run] = open_rects.pop(same) if same else y
        found += [(left, top, right - left, y - top) for (left, right), top in open_rects.items()]
        open_rects = still_open
    found += [(left, top, right - left, y1 - top) for (left, right), top in open_rects.items()]
    # A face whose rows change width (a dialog's title bar, its icon and text, its buttons)
    # comes in pieces of about the same width one above the other: their union is the face.
    # A window's thin border above a dialog is no such piece.
    merged = True
    while merged:
        merged = False
        for a in found:
            b = next((b for b in found if b is not a and 0 <= b[1] - (a[1] + a[3]) <= 4 * step
                      and b[0] < a[0] + a[2] and a[0] < b[0] + b[2]
                      and min(a[2], b[2]) >= 0.6 * max(a[2], b[2])), None)
            if b:
                left, top = min(a[0], b[0]), a[1]
                union = (left, top, max(a[0] + a[2], b[0] + b[2]) - left, b[1] + b[3] - top)
                found = [r for r in found if r is not a and r is not b] + [union]
                merged = True
                break
    return sorted((r for r in found if r[3] >= min_height), key=lambda r: r[2] * r[3], reverse=True)


def close_button(shot, window):
    """The centre of the close button in a window's title bar: the rightmost darker glyph in
    the light grey bar just above the window's content (x, y, width, height), as KWin
    tells it, or at the top of its frame, as mutter tells it for Qt's own title bar.
    None if there is no such bar."""
    x, y, width, _ = window
    probe = x + width * 3 // 10  # between the icon and the centred title
    top = y
    while top > 0 and is_face(shot.pixel(probe, top - 1)):
        top -= 1
    bottom = y
    if y - top < 10:  # no bar above: the bar is the top of the frame
        top = y
        while bottom < shot.height and is_face(shot.pixel(probe, bottom)):
            bottom += 1
    if bottom - top < 10:
        return None
    shade = max(shot.pixel(probe, (top + bottom) // 2))

    def glyph(pixel):  # a grey clearly darker than the bar, as on an active or an inactive one
        return max(pixel) <= shade - 32 and max(pixel) - min(pixel) <= 24

    rows = range(top + 2, bottom - 2)
    bar = bottom - top
    dark = sorted({px for py in rows for px in range(max(x, x + width - 3 * bar), x + width - 2)
                   if glyph(shot.pixel(px, py))})
    if not dark:
        return None
    columns = [dark[-1]]
    for px in reversed(dark[:-1]):
        if columns[-1] - px > 3:
            break
        columns.append(px)
    found = [py for py in rows for px in columns if glyph(shot.pixel(px, py))]
    return (min(columns) + max(columns)) // 2, (min(found) + max(found)) // 2


class Desktop:
    """A compositor in a session of its own. Subclasses give the command, what to wait for,
    and the compositor's screenshot and input."""

    name = "desktop"
    programs = ()

    def __init__(self, width=1920, height=1080, scale=1):
        self.width, self.height, self.scale = width, height, scale
        self.process = None
        self.bus = None
        self.logs = {}
        missing = [p for p in self.programs if shutil.which(p) is None]
        if missing:
            raise Unavailable("not installed: " + ", ".join(missing))
        if dbus is None:
            raise Unavailable("not installed: " + IMPORT_ERROR)
        self.top = tempfile.mkdtemp(prefix="kelmora-%s-" % self.name)
        os.chmod(self.top, 0o755)
        try:
            self.user = pwd.getpwnam("nobody") if os.getuid() == 0 else pwd.getpwuid(os.getuid())
            self.runtime = self._own_dir("session", 0o700)
            self.log_dir = self._own_dir("logs", 0o755)
            self._start()
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # Starting and stopping.

    def _own_dir(self, name, mode):
        path = os.path.join(self.top, name)
        os.mkdir(path, mode)
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def _write(self, path, text, mode=0o644):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def _bus_config(self, kind, socket_path):
        return self._write(os.path.join(self.top, "%s-bus.conf" % kind),
                           BUS_CONFIG % {"type": kind, "socket": socket_path, "user": self.user.pw_name})

    def _as_user(self, command):
        if os.getuid() != 0:
            return command
        return ["setpriv", "--reuid=%d" % self.user.pw_uid, "--regid=%d" % self.user.pw_gid, "--clear-groups"] + command

    def _environment(self):
        """The session's environment; subclasses add their compositor's variables."""
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime, "USER": self.user.pw_name,
                "XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": os.path.join(self.runtime, "config"),
                "XDG_DATA_HOME": os.path.join(self.runtime, "data"),
                "XDG_CACHE_HOME": os.path.join(self.runtime, "cache"), "LANG": "C.UTF-8"}

    def _launch(self, command, pipewire=False, prelude=""):
        """Starts command as the desktop's user in a D-Bus session of its own, after PipeWire and
        WirePlumber if asked; all of it in one process group, which stop() ends."""
        self.bus_address = "unix:path=" + os.path.join(self.runtime, "bus")
        config = self._bus_config("session", os.path.join(self.runtime, "bus"))
        logs = self.log_dir
        # Should the test end without stop(), say killed, the session ends itself: a watch
        # on the test's process ends the session's process group once it is gone.
        script = ("(while [ -d /proc/%d ]; do sleep 1; done; kill -TERM 0) >/dev/null 2>&1 &\n" % os.getpid()
                  + "mkdir -p \"$XDG_CONFIG_HOME\" \"$XDG_DATA_HOME\" \"$XDG_CACHE_HOME\"\n" + prelude)
        if pipewire:
            self.logs["pipewire"] = os.path.join(logs, "pipewire.log")
            self.logs["wireplumber"] = os.path.join(logs, "wireplumber.log")
            script += ("pipewire >%s/pipewire.log 2>&1 &\n" % logs + _wait_for_socket_script("$XDG_RUNTIME_DIR/pipewire-0")
                       + "wireplumber >%s/wireplumber.log 2>&1 &\n" % logs)
        script += "exec \"$@\"\n"
        self.logs[self.name] = os.path.join(logs, self.name + ".log")
        with open(self.logs[self.name], "w") as log:
            self.process = subprocess.Popen(
                self._as_user(["dbus-run-session", "--config-file=" + config, "--", "sh", "-c", script, "sh"]
                              + command),
                env=self._environment(), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True, cwd=self.runtime)

    def check_running(self):
        if self.process is not None and self.process.poll() is not None:
            raise Unavailable("%s ended with exit code %d\n%s" % (self.name, self.process.returncode, self.log_tail()))

    def log_tail(self, lines=25):
        parts = []
        for name, path in self.logs.items():
            try:
                with open(path, errors="replace") as f:
                    tail = f.read().splitlines()[-lines:]
            except OSError:
                continue
            if tail:
                parts.append("--- %s's log, last lines:\n%s" % (name, "\n".join(tail)))
        return "\n".join(parts)

    def _wait(self, what, predicate, timeout=20):
        try:
            return wait_until(what, predicate, timeout, check=self.check_running)
        except Unavailable as error:
            if self.process is not None and self.process.poll() is None:
                raise Unavailable("%s: %s\n%s" % (self.name, error, self.log_tail())) from None
            raise

    def _wait_for_socket(self, name="wayland-0"):
        path = os.path.join(self.runtime, name)
        self.socket = self._wait("the Wayland socket", lambda: os.path.exists(path) and path)

    def _connect_bus(self, names):
        path = self.bus_address[len("unix:path="):]
        self._wait("the session bus", lambda: os.path.exists(path))
        self.bus = dbus.bus.BusConnection(self.bus_address)
        for name in names:
            self._wait("%s on the session bus" % name, lambda: self.bus.name_has_owner(name))

    def stop(self):
        """Ends everything the desktop started and removes its directories."""
        self._close_input()
        if self.bus is not None:
            self.bus.close()
            self.bus = None
        if self.process is not None:
            group = self.process.pid
            try:
                os.killpg(group, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            # Whatever is left of the session: PipeWire, WirePlumber, helpers of the compositor.
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and _group_alive(group):
                time.sleep(0.05)
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if self.process.poll() is None:
                self.process.wait()
            self.process = None
        if getattr(self, "top", None):
            shutil.rmtree(self.top, ignore_errors=True)
            self.top = None

    def _close_input(self):
        pass

    # What the tests use.

    def client_env(self, **extra):
        """A Wayland client's environment: the compositor's socket by its path and a runtime
        directory of the client's own."""
        runtime = tempfile.mkdtemp(prefix="client-", dir=self.top)
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="wayland")
        for name in ("DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"):
            env.pop(name, None)
        env.update(extra)
        return env

    def shot(self):
        """The whole output as an Image of device pixels."""
        raise NotImplementedError

    def press(self, chord, pause=0.0):
        """Presses and releases a key with its modifiers, e.g. "Ctrl+9": the modifiers go down
        first and up last."""
        *modifiers, key = chord.split("+")
        for name in modifiers + [key]:
            self._key(KEY_CODES[name], True)
        time.sleep(pause)
        for name in [key] + list(reversed(modifiers)):
            self._key(KEY_CODES[name], False)
        self._flush_input()

    def click(self, x, y, button="left", hold=0.0):
        """Moves the pointer to (x, y) and clicks there, holding the button down for hold seconds."""
        self.move_pointer(x, y)
        time.sleep(0.05)
        self._button(BUTTONS[button], True)
        if hold:
            self._flush_input()
            time.sleep(hold)
        self._button(BUTTONS[button], False)
        self._flush_input()

    def move_pointer(self, x, y):
        raise NotImplementedError

    def windows(self):
        """The visible windows as (title, (x, y, width, height) of the content), the topmost
        last; None where the compositor cannot tell."""
        return None

    def window(self, title):
        found = [w for w in self.windows() or () if w[0] == title]
        return found[-1][1] if found else None

    def stacking(self):
        """The visible windows as Window records in stacking order, the topmost last; None
        where the compositor cannot tell."""
        return None

    def work_area(self):
        """(x, y, width, height) of the output less panels, where windows are placed."""
        return 0, 0, self.width, self.height

    def move_window(self, title, x, y):
        """Moves the window's frame to (x, y), as a person dragging it would."""
        raise Unavailable("%s has no way to move a window" % self.name)

    def close_window(self, title):
        """Closes the window of this title as the compositor's close does."""
        raise Unavailable("%s has no way to close a window" % self.name)

    def _flush_input(self):
        pass


def _wait_for_socket_script(path):
    """Shell lines that wait up to 10 s for a daemon started before them to make its socket."""
    return 'n=0; while [ ! -S "%s" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n' % path


def _group_alive(group):
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return False
    return True


class _MutterBase(Desktop):
    """What mutter and gnome-shell share: ScreenCast of the monitor into pipewiresrc for
    screenshots, RemoteDesktop for keys and the pointer, DisplayConfig for the scale."""

    pipewire = True

    def _gsettings_keyfile(self, settings):
        """gsettings in a key file of the session's own (GSETTINGS_BACKEND=keyfile)."""
        directory = os.path.join(self.runtime, "config", "glib-2.0", "settings")
        os.makedirs(directory)
        for path in (os.path.join(self.runtime, "config"), os.path.dirname(directory), directory):
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
        text = "".join("[%s]\n%s\n" % (group, "\n".join("%s=%s" % kv for kv in keys.items()))
                       for group, keys in settings.items())
        self._write(os.path.join(directory, "keyfile"), text)

    def _settings(self):
        features = ["'scale-monitor-framebuffer'"] if self.scale != int(self.scale) else []
        return {"org/gnome/mutter": {"experimental-features": "[%s]" % ", ".join(features)},
                "org/gnome/desktop/interface": {"enable-animations": "false"},
                "org/gnome/desktop/peripherals/keyboard": {"repeat": "false"}}

    def _environment(self):
        env = super()._environment()
        env.update(GSETTINGS_BACKEND="keyfile", XDG_SESSION_TYPE="wayland", NO_AT_BRIDGE="1",
                   GTK_A11Y="none")
        return env

    def _after_start(self):
        if self.scale != 1:
            self.set_scale(self.scale)
        self._start_remote_desktop()

    def _interface(self, name, path, interface):
        return dbus.Interface(self.bus.get_object(name, path), interface)

    def set_scale(self, scale):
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
                   lambda: abs(config.GetCurrentState()[2][0][2] - exact) < 1e-6, timeout=10)

    def _logical_layout(self):
        config = self._interface("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                 "org.gnome.Mutter.DisplayConfig")
        return int(config.GetCurrentState()[3].get("layout-mode", 2)) == 1

    def _start_remote_desktop(self):
        name = "org.gnome.Mutter.RemoteDesktop"
        remote = self._interface(name, "/org/gnome/Mutter/RemoteDesktop", name)
        path = remote.CreateSession()
        self.remote = self._interface(name, path, name + ".Session")
        session_id = self.bus.get_object(name, path).Get(name + ".Session", "SessionId",
                                                          dbus_interface="org.freedesktop.DBus.Properties")
        cast_name = "org.gnome.Mutter.ScreenCast"
        cast = self._interface(cast_name, "/org/gnome/Mutter/ScreenCast", cast_name)
        cast_path = cast.CreateSession({"remote-desktop-session-id": session_id})
        cast_session = self._interface(cast_name, cast_path, cast_name + ".Session")
        self.stream_path = cast_session.RecordMonitor("", {"cursor-mode": dbus.UInt32(0)})  # no pointer drawn
        stream = self.bus.get_object(cast_name, self.stream_path)
        nodes = []
        stream.connect_to_signal("PipeWireStreamAdded", nodes.append, dbus_interface=cast_name + ".Stream")
        self.remote.Start()
        self.node = self._wait("the ScreenCast stream's PipeWire node", lambda: nodes and nodes[0])
        # mutter makes its virtual keyboard and pointer on their first events, and only then
        # does the seat have them: a key pressed before a client saw the keyboard is lost.
        # So both are made now, before any client.
        self.remote.NotifyKeyboardKeycode(dbus.UInt32(KEY_CODES["Shift"]), True)
        self.remote.NotifyKeyboardKeycode(dbus.UInt32(KEY_CODES["Shift"]), False)
        self.move_pointer(self.width - 1, self.height - 1)

    def shot(self):
        """One frame of the monitor's ScreenCast stream: a new PipeWire stream each time, for
        which mutter paints a frame of the present screen."""
        import gi
        gi.require_version("Gst", "1.0")
        from gi.repository import Gst
        if not Gst.is_initialized():
            Gst.init(None)
        os.environ["PIPEWIRE_RUNTIME_DIR"] = self.runtime
        # Now and then the new stream's buffers are refused as it starts (PipeWire logs
        # "invalid memory type") and no frame comes; the shot then tries a new stream.
        for _ in range(SHOT_ATTEMPTS):
            frame = self._shot_once()
            if frame is not None:
                return frame
        raise Unavailable("%s: no frame from the ScreenCast stream in %d streams of 10 s each\n%s"
                          % (self.name, SHOT_ATTEMPTS, self.log_tail()))

    def _shot_once(self):
        """A frame from a new stream of the monitor, or None if none came in 10 s."""
        from gi.repository import Gst
        pipeline = Gst.parse_launch("pipewiresrc path=%d num-buffers=1 always-copy=true ! videoconvert ! "
                                    "video/x-raw,format=RGB ! appsink name=sink sync=false" % self.node)
        try:
            sink = pipeline.get_by_name("sink")
            if pipeline.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE:
                raise Unavailable("%s: pipewiresrc cannot play the ScreenCast stream\n%s"
                                  % (self.name, self.log_tail()))
            sample = sink.emit("try-pull-sample", 10 * Gst.SECOND)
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
        return rgb_image(width, height, data)

    def _key(self, code, pressed):
        self.remote.NotifyKeyboardKeycode(dbus.UInt32(code), pressed)

    def _button(self, button, pressed):
        self.remote.NotifyPointerButton(dbus.Int32(button), pressed)

    def move_pointer(self, x, y):
        # The stream's coordinates are the monitor's device pixels, even where its size is
        # given in logical ones (scale-monitor-framebuffer).
        self.remote.NotifyPointerMotionAbsolute(self.stream_path, dbus.Double(x), dbus.Double(y))

    def _flush_input(self):
        # The calls return once mutter has queued the events; a round trip on the bus after
        # them leaves it a moment to dispatch them to the client.
        self.bus.name_has_owner("org.gnome.Mutter.RemoteDesktop")

    def _close_input(self):
        remote = getattr(self, "remote", None)
        if remote is not None and self.bus is not None:
            try:
                remote.Stop()
            except dbus.DBusException:
                pass
            self.remote = None


class Mutter(_MutterBase):
    """Plain mutter, headless, with one virtual monitor. It cannot tell its windows'
    rectangles (see find_frame and find_face) and has no call that closes a window; its
    close keybinding, Alt+F4, is close_window's way."""

    name = "mutter"
    programs = ("mutter", "pipewire", "wireplumber", "dbus-run-session")

    def _start(self):
        self._gsettings_keyfile(self._settings())
        self._launch(["mutter", "--headless", "--wayland", "--no-x11",
                      "--virtual-monitor", "%dx%d" % (self.width, self.height)], pipewire=True)
        self._wait_for_socket()
        self._connect_bus(["org.gnome.Mutter.DisplayConfig", "org.gnome.Mutter.ScreenCast",
                           "org.gnome.Mutter.RemoteDesktop"])
        self._after_start()

    def close_window(self, title=None):
        """Alt+F4, mutter's close keybinding: it closes the focused window, whatever its
        title, as plain mutter has no call that closes a window by name."""
        self.press("Alt+F4")


class GnomeShell(_MutterBase):
    """gnome-shell, headless, with one virtual monitor. Beside mutter's ScreenCast and
    RemoteDesktop: org.gnome.Shell.Eval for the windows' rectangles and closing them, which
    gnome-shell answers only in unsafe mode, so a small extension of ours turns that on. It
    runs with a stand-in system bus of its own, on which no service answers."""

    name = "gnome-shell"
    programs = ("gnome-shell", "pipewire", "wireplumber", "dbus-run-session", "dbus-daemon")
    EXTENSION = "unsafe-mode@tests.kelmora.org"

    def _environment(self):
        env = super()._environment()
        env.update(DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.runtime, "system_bus"),
                   XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome", GNOME_SHELL_SESSION_MODE="user")
        return env

    def _settings(self):
        settings = super()._settings()
        settings.update({
            "org/gnome/shell": {"enabled-extensions": "['%s']" % self.EXTENSION, "disable-user-extensions": "false",
                                "welcome-dialog-last-shown-version": "'999'"},
            "org/gnome/desktop/screensaver": {"lock-enabled": "false"},
            "org/gnome/desktop/session": {"idle-delay": "uint32 0"},
            "org/gnome/desktop/a11y/applications": {"screen-keyboard-enabled": "false"},
            "org/gnome/desktop/notifications": {"show-banners": "false"},
        })
        return settings

    def _install_extension(self):
        directory = os.path.join(self.runtime, "data", "gnome-shell", "extensions", self.EXTENSION)
        os.makedirs(directory)
        path = directory
        while path != self.runtime:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
            path = os.path.dirname(path)
        # gnome-shell loads an extension only if its metadata names the shell's major version.
        # 45 and later load extension.js as an ES module whose default export is the
        # extension; 43 and 44 as a script with init(), enable() and disable().
        run = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, timeout=20)
        major = int(run.stdout.split()[-1].split(".")[0])  # "GNOME Shell 48.7"
        self._write(os.path.join(directory, "metadata.json"),
                    '{"uuid": "%s", "name": "Unsafe mode for tests", "description": "Lets tests call Eval.",'
                    ' "shell-version": ["%d"]}\n' % (self.EXTENSION, major))
        if major >= 45:
            self._write(os.path.join(directory, "extension.js"),
                        "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n"
                        "export default class UnsafeMode extends Extension {\n"
                        "    enable() { global.context.unsafe_mode = true; }\n"
                        "    disable() { global.context.unsafe_mode = false; }\n"
                        "}\n")
        else:
            self._write(os.path.join(directory, "extension.js"),
                        "function init() {}\n"
                        "function enable() { global.context.unsafe_mode = true; }\n"
                        "function disable() { global.context.unsafe_mode = false; }\n")

    def _start(self):
        self._gsettings_keyfile(self._settings())
        self._install_extension()
        system_socket = os.path.join(self.runtime, "system_bus")
        system_config = self._bus_config("system", system_socket)
        self.logs["system bus"] = os.path.join(self.log_dir, "system-bus.log")
        prelude = ("dbus-daemon --nofork --nopidfile --config-file=%s >%s 2>&1 &\n"
                   % (system_config, self.logs["system bus"]) + _wait_for_socket_script(system_socket))
        self._launch(["gnome-shell", "--headless", "--wayland", "--no-x11",
                      "--virtual-monitor", "%dx%d" % (self.width, self.height)], pipewire=True, prelude=prelude)
        self._wait_for_socket()
        self._connect_bus(["org.gnome.Mutter.DisplayConfig", "org.gnome.Mutter.ScreenCast",
                           "org.gnome.Mutter.RemoteDesktop", "org.gnome.Shell"])
        self.shell = dbus.Interface(self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell"), "org.gnome.Shell")
        self._wait("gnome-shell's unsafe mode, from our extension", self._unsafe_mode, timeout=30)
        # gnome-shell starts in the overview, which would take the keys.
        self._wait("gnome-shell's start", lambda: self.eval("Main.layoutManager._startingUp") is False, timeout=30)
        self._wait("the overview to close", lambda: self.eval(
            "Main.overview.hide(), !Main.overview.visible && !Main.overview.animationInProgress"), timeout=10)
        self._after_start()

    def _unsafe_mode(self):
        try:
            return self.shell.Eval("1")[0]
        except DBusException as error:
            # gnome-shell 48 owns its name on the bus a moment before it has /org/gnome/Shell;
            # 43 has both at once.
            if error.get_dbus_name() == "org.freedesktop.DBus.Error.UnknownMethod":
                return False
            raise

    def eval(self, code):
        """The value of JavaScript code run in gnome-shell, through JSON."""
        import json
        ok, result = self.shell.Eval(code)
        if not ok:
            raise Unavailable("gnome-shell's Eval failed: %s" % result)
        return json.loads(result) if result else None

    def windows(self):
        """The windows' rectangles as mutter knows them: for a window that draws its own
        decoration, as Qt does here, the title bar is inside the rectangle."""
        found = self.eval("global.get_window_actors().map(a => a.meta_window)"
                          ".filter(w => !w.minimized && w.showing_on_its_workspace())"
                          ".map(w => { const r = w.get_frame_rect();"
                          " return [w.get_title(), r.x, r.y, r.width, r.height, w.has_focus()]; })")
        # Stage coordinates are device pixels, unless mutter lays monitors out in logical
        # pixels, as it does with scale-monitor-framebuffer.
        scale = self.scale if self._logical_layout() else 1
        return [(title, tuple(round(v * scale) for v in rect), focus) for title, *rect, focus in found]

    def close_window(self, title):
        """Closes the window as its close button in a server-side title bar would."""
        closed = self.eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() == %s)"
                           ".map(w => w.delete(global.get_current_time())).length" % json_string(title))
        if not closed:
            raise Unavailable("gnome-shell has no window titled %r to close" % title)

    def _stage_scale(self):
        # Stage coordinates are device pixels, unless mutter lays monitors out in logical
        # pixels, as it does with scale-monitor-framebuffer.
        return self.scale if self._logical_layout() else 1

    def stacking(self):
        found = self.eval("global.display.sort_windows_by_stacking(global.get_window_actors().map(a => a.meta_window)"
                          ".filter(w => !w.minimized && w.showing_on_its_workspace()))"
                          ".map(w => { const r = w.get_frame_rect(), t = w.get_window_type();"
                          " return [w.get_title(), r.x, r.y, r.width, r.height, w.has_focus(),"
                          " Object.keys(Meta.WindowType).find(k => Meta.WindowType[k] === t)]; })")
        scale = self._stage_scale()
        return [Window(title, tuple(round(v * scale) for v in rect), None, focus, (kind or "").lower())
                for title, *rect, focus, kind in found]

    def work_area(self):
        area = self.eval("(a => [a.x, a.y, a.width, a.height])(global.workspace_manager.get_active_workspace()"
                         ".get_work_area_for_monitor(global.display.get_primary_monitor()))")
        return tuple(round(v * self._stage_scale()) for v in area)

    def move_window(self, title, x, y):
        scale = self._stage_scale()
        moved = self.eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() == %s)"
                          ".map(w => w.move_frame(true, %d, %d)).length"
                          % (json_string(title), round(x / scale), round(y / scale)))
        if not moved:
            raise Unavailable("gnome-shell has no window titled %r to move" % title)


def json_string(text):
    import json
    return json.dumps(text)


class _KWinOutputScale(WaylandClient):
    """The scale of KWin's one output, told by kde_output_device_v2 and set through
    kde_output_management_v2."""

    def __init__(self, socket_path):
        super().__init__(socket_path)
        self.device = self._bind("kde_output_device_v2", 1)
        self.scale = None
        self._read_until(lambda obj, opcode: obj == self.device and opcode == 3)  # done

    def set(self, scale):
        manager = self._bind("kde_output_management_v2", 1)
        configuration = self._new_id()
        self._send(manager, 0, struct.pack("<I", configuration))  # create_configuration
        self._send(configuration, 4, struct.pack("<Ii", self.device, round(scale * 256)))  # scale
        self._send(configuration, 5, b"")  # apply
        if self._read_until(lambda obj, opcode: obj == configuration and opcode in (0, 1)) == 1:
            raise WaylandError("KWin did not apply the scale %s" % scale)

    def _read_until(self, last):
        """Reads events up to the one for which last(object, opcode) is true; its opcode."""
        while True:
            obj, opcode, payload = self._read_message()
            if obj == 1 and opcode == 0:  # wl_display.error
                raise WaylandError("protocol error: %s" % self._string(payload[8:])[0])
            if obj == self.device and opcode == 4:  # scale, in wl_fixed
                self.scale = struct.unpack("<i", payload[:4])[0] / 256
            if last(obj, opcode):
                return opcode


class FakeInputHelper:
    """virtual_keyboard.serve_fake_input in a process of the desktop's user: KWin offers
    org_kde_kwin_fake_input only to clients whose executable it can read in /proc."""

    def __init__(self, desktop):
        here = os.path.dirname(os.path.abspath(__file__))
        directory = os.path.join(desktop.top, "helper")
        os.mkdir(directory)
        shutil.copy(os.path.join(here, "virtual_keyboard.py"), directory)
        os.chmod(os.path.join(directory, "virtual_keyboard.py"), 0o644)
        code = "import sys; sys.path.insert(0, sys.argv[1]); import virtual_keyboard; " \
               "virtual_keyboard.serve_fake_input(sys.argv[2])"
        self.process = subprocess.Popen(desktop._as_user([sys.executable, "-B", "-c", code, directory, desktop.socket]),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=directory)
        self._answer()

    def request(self, *words):
        self.process.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.process.stdin.flush()
        self._answer()

    def _answer(self, timeout=10):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline().strip() if ready else "no answer in %d s" % timeout
        if line != "ok":
            raise Unavailable("KWin's fake input: %s" % (line or "the helper ended"))

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class KWin(Desktop):
    """kwin_wayland with its output in a window on an Xvfb of its own, which the window
    covers. Screenshots are Xvfb's, input through org_kde_kwin_fake_input, windows'
    rectangles and closing through KWin scripts.

    Not the virtual backend: KWin 6's composites with OpenGL, which ScreenShot2 needs, only
    on a DRM render node (5.27's also without one, through surfaceless EGL), and with
    QPainter there is no ScreenShot2. The X11 backend composites with QPainter on Xvfb in
    both, so that both show the same."""

    name = "kwin"
    programs = ("kwin_wayland", "dbus-run-session", "Xvfb", "import")

    def _environment(self):
        env = super()._environment()
        env.update(KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", KWIN_XKB_DEFAULT_KEYMAP="1", XDG_SESSION_TYPE="wayland")
        return env

    def _start(self):
        # The packaged binary carries a file capability, which some sandboxes refuse to
        # execute; a plain copy has none.
        program = os.path.join(self.top, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), program)
        os.chmod(program, 0o755)
        config = os.path.join(self.runtime, "config")
        os.mkdir(config)
        os.chown(config, self.user.pw_uid, self.user.pw_gid)
        self._write(os.path.join(config, "kdeglobals"), "[KDE]\nAnimationDurationFactor=0\n")
        # Borders around the windows, so that the decoration's rounded corners and outline
        # lie outside the window's content, not over its corners.
        self._write(os.path.join(config, "kwinrc"), "[Windows]\nPlacement=Centered\n"
                    "[org.kde.kdecoration2]\nBorderSize=Normal\nBorderSizeAuto=false\n"
                    "[Plugins]\nslideEnabled=false\nfadeEnabled=false\nscaleEnabled=false\n")
        self._write(os.path.join(config, "breezerc"), "[Common]\nOutlineIntensity=OutlineOff\n")
        # Xvfb writes its display's number once it takes connections; KWin's window on it
        # has the output's size in device pixels.
        display_file = os.path.join(self.runtime, "display")
        self.logs["Xvfb"] = os.path.join(self.log_dir, "xvfb.log")
        prelude = ('Xvfb -displayfd 3 -screen 0 %dx%dx24 -nolisten tcp 3>%s >%s 2>&1 &\n'
                   % (self.width, self.height, display_file, self.logs["Xvfb"])
                   + 'n=0; while [ ! -s %s ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n' % display_file
                   + 'set -- "$@" --x11-display ":$(cat %s)"\n' % display_file)
        # The output's size is given in logical pixels.
        self._launch([program, "--width", str(round(self.width / self.scale)),
                      "--height", str(round(self.height / self.scale)),
                      "--scale", str(self.scale), "--socket", "wayland-0", "--no-lockscreen"], prelude=prelude)
        self._wait_for_socket()
        with open(display_file) as f:
            self.display = ":" + f.read().strip()
        self._connect_bus(["org.kde.KWin"])  # once KWin has its workspace and outputs
        # KWin 6 chooses an output's scale itself, from its size in millimetres (none here,
        # so 1), over --scale, and keeps no setting for an output without EDID; KWin 5.27
        # keeps --scale.
        try:
            output = _KWinOutputScale(self.socket)
            try:
                if abs(output.scale - self.scale) > 1e-6:
                    output.set(self.scale)
            finally:
                output.close()
        except (OSError, WaylandError) as error:
            raise Unavailable("KWin's output scale: %s\n%s" % (error, self.log_tail())) from None
        self.input = FakeInputHelper(self)

    def _close_input(self):
        if getattr(self, "input", None) is not None:
            self.input.close()
            self.input = None

    def shot(self):
        """The output as KWin's window shows it on Xvfb (without the pointer)."""
        run = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, timeout=20,
                             env=dict(os.environ, DISPLAY=self.display))
        if run.returncode != 0 or not run.stdout.startswith(b"P6"):
            raise Unavailable("KWin's screenshot: import failed: %s\n%s"
                              % (run.stderr.decode(errors="replace").strip(), self.log_tail()))
        return Image(run.stdout)

    def _key(self, code, pressed):
        self.input.request("key", code, int(pressed))

    def _button(self, button, pressed):
        self.input.request("button", button, int(pressed))

    def move_pointer(self, x, y):
        self.input.request("move", x / self.scale, y / self.scale)

    # KWin scripts: each runs once and sends its answer back with callDBus to an object
    # on our own connection. KWin 6 lists the windows with workspace.windowList(), 5.27 with
    # workspace.clientList().

    CLOSE_SCRIPT = """
var closed = 0;
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    if (windows[i].caption == %(title)s) { windows[i].closeWindow(); ++closed; }
}
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify(closed));
"""

    STACKING_SCRIPT = """
var found = [];
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
windows.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    if (w.deleted || w.minimized || !(w.normalWindow || w.dialog)) continue;
    var f = w.frameGeometry, b = w.bufferGeometry;
    found.push([w.caption, [f.x, f.y, f.width, f.height], [b.x, b.y, b.width, b.height], w.active,
                w.modal ? "modal_dialog" : w.dialog ? "dialog" : "normal"]);
}
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify(found));
"""
    WORK_AREA_SCRIPT = """
var a = workspace.clientArea(KWin.PlacementArea, workspace.activeScreen, workspace.currentDesktop);
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify([a.x, a.y, a.width, a.height]));
"""
    MOVE_SCRIPT = """
var moved = 0;
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    if (w.caption == %(title)s) {
        var f = w.frameGeometry;
        w.frameGeometry = {x: %(x)s, y: %(y)s, width: f.width, height: f.height};
        ++moved;
    }
}
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify(moved));
"""

    def _run_script(self, template, **values):
        import json
        if getattr(self, "results", None) is None:
            self.results = _Results(self.bus, "/org/kelmora/Results")
            self.scripts = 0
        self.scripts += 1
        name = "kelmora-%d" % self.scripts
        values["service"] = self.bus.get_unique_name()
        path = self._write(os.path.join(self.top, name + ".js"),
                           template % {k: json.dumps(v) for k, v in values.items()})
        scripting = dbus.Interface(self.bus.get_object("org.kde.KWin", "/Scripting"), "org.kde.kwin.Scripting")
        del self.results.values[:]
        number = scripting.loadScript(path, name, signature="ss")
        try:
            paths = ("/Scripting/Script%d" % number, "/%d" % number)  # KWin 6's path for it, then 5.27's
            for script_path in paths:
                try:
                    script = self.bus.get_object("org.kde.KWin", script_path, introspect=False)
                    script.run(dbus_interface="org.kde.kwin.Script")
                    break
                except DBusException as error:
                    if script_path == paths[-1] or error.get_dbus_name() != "org.freedesktop.DBus.Error.UnknownObject":
                        raise
            answer = self._wait("the answer of a KWin script", lambda: self.results.values or self._script_error(path),
                                timeout=10)
            if not self.results.values:
                raise Unavailable("KWin's script failed: %s" % self._script_error(path))
        finally:
            scripting.unloadScript(name)
        return json.loads(answer[0])

    def _script_error(self, path):
        with open(self.logs[self.name], errors="replace") as f:
            return next((line for line in f if path in line and "error" in line), None)

    def windows(self):
        return [(w.title, w.content, w.focused) for w in self.stacking()]

    def stacking(self):
        """Window records; the content is the surface, inside the decoration KWin draws."""
        scale = self.scale
        return [Window(title, tuple(round(v * scale) for v in frame), tuple(round(v * scale) for v in content),
                       active, kind)
                for title, frame, content, active, kind in self._run_script(self.STACKING_SCRIPT)]

    def work_area(self):
        return tuple(round(v * self.scale) for v in self._run_script(self.WORK_AREA_SCRIPT))

    def move_window(self, title, x, y):
        if not self._run_script(self.MOVE_SCRIPT, title=title, x=x / self.scale, y=y / self.scale):
            raise Unavailable("KWin has no window titled %r to move" % title)

    def close_window(self, title):
        """Closes the window as its close button does (KWin's Window.closeWindow())."""
        if not self._run_script(self.CLOSE_SCRIPT, title=title):
            raise Unavailable("KWin has no window titled %r to close" % title)


if dbus is not None:
    import dbus.service

    class _Results(dbus.service.Object):
        """Where KWin scripts put their answers."""

        def __init__(self, bus, path):
            super().__init__(bus, path)
            self.values = []

        @dbus.service.method("org.kelmora.Results", in_signature="s")
        def put(self, value):
            self.values.append(str(value))
