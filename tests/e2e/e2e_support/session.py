"""What the headless Wayland desktops (mutter.py, gnome_shell.py, kwin.py) share: each
compositor runs as an unprivileged user (as root: the user nobody) in a session of its
own: a runtime directory, a D-Bus session bus that the test's user may use too, and for
mutter and gnome-shell PipeWire and WirePlumber for their ScreenCast. Each gives a Wayland
client's environment, screenshots of the whole output, key presses and pointer clicks
through the compositor's own input, and where the compositor can tell, the windows'
rectangles and closing a window the compositor's way.

Positions and sizes are the output's device pixels, as in the screenshots. Keys are named
as in keys.py, chords as "Ctrl+Shift+1".

                 screenshot          keys, pointer           windows, close, stacking, moves
  Mutter         ScreenCast monitor  RemoteDesktop           none (find_frame, find_faces);
                 into pipewiresrc                            Alt+F4 to the focused window
  GnomeShell     the same            the same                Eval (unsafe mode)
  KWin           its Xvfb's screen   org_kde_kwin_fake_input a KWin script

Qt draws its own title bar on mutter and gnome-shell, KWin draws it on KWin (Breeze, from
kwin-style-breeze, with borders); screenshots.close_button finds the close box of either.
Scales: 1 and 2 everywhere, and on mutter and gnome-shell fractional ones through
scale-monitor-framebuffer (which Qt 6.4 renders at the next whole scale).

For example, closing the game with its close box:

    with desktop_class("kwin")(scale=2) as desktop:
        game = subprocess.Popen([path], env=desktop.client_env())
        ...  # once its window shows
        shot = desktop.shot()
        window = desktop.window("Kelmora") or find_faces(shot)[0]  # plain mutter: its title bar
        desktop.click(*close_button(shot, window))

Needs python3-dbus and python3-gi with GStreamer's typelib (Debian's python3), and for KWin
Xvfb."""
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple, Type, TypeVar

from . import keys
from .outcome import Unavailable, unavailable
from .screenshots import Image, Rect
from .waiting import TimedOut, wait_for

try:
    import dbus
    import dbus.bus
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib
    DBusGMainLoop(set_as_default=True)
    DBusException: Type[Exception] = dbus.DBusException
    IMPORT_ERROR = ""
except ImportError as error:
    dbus = None
    IMPORT_ERROR = "python3-dbus and python3-gi (run with Debian's python3): %s" % error

    class DBusException(Exception):  # type: ignore[no-redef]
        pass

T = TypeVar("T")
DESKTOP_START = 120.0  # seconds for a compositor's socket or bus name, under load


class Window(NamedTuple):
    """A window as stacking() tells it."""
    title: str
    frame: Rect  # with the decoration, whoever draws it (on mutter and gnome-shell Qt's title bar is inside)
    content: Optional[Rect]  # without a decoration the compositor draws; None where it cannot tell
    focused: bool
    kind: str  # "normal", "dialog" or "modal_dialog", as the compositor types the window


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


def missing_python_modules() -> Optional[str]:
    return None if dbus is not None else IMPORT_ERROR


def desktop_class(name: str) -> Type["Desktop"]:
    """The session class of a desktop by its name on the command line."""
    if name == "mutter":
        from .mutter import Mutter
        return Mutter
    if name == "gnome-shell":
        from .gnome_shell import GnomeShell
        return GnomeShell
    if name == "kwin":
        from .kwin import KWin
        return KWin
    raise KeyError("no such desktop: %s" % name)


def pump_dbus() -> None:
    """Handles what came in on the D-Bus connections (the answers of KWin's scripts)."""
    if dbus is not None:
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass


def wait_for_socket_script(path: str, seconds: int = 60) -> str:
    """Shell lines that wait for a daemon started before them to make its socket."""
    return 'n=0; while [ ! -S "%s" ] && [ $n -lt %d ]; do sleep 0.05; n=$((n+1)); done\n' % (path, seconds * 20)


def _group_alive(group: int) -> bool:
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return False
    return True


class Desktop:
    """A compositor in a session of its own. Subclasses give the command, what to wait for,
    and the compositor's screenshot and input."""

    name = "desktop"
    programs: Sequence[str] = ()

    def __init__(self, width: int = 1920, height: int = 1080, scale: float = 1):
        self.width, self.height, self.scale = width, height, scale
        self.process: Optional[subprocess.Popen] = None
        self.bus: Any = None
        self.logs: Dict[str, str] = {}
        self.top: Optional[str] = None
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

    def __enter__(self) -> "Desktop":
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    # Starting and stopping.

    def _start(self) -> None:
        raise NotImplementedError

    def _own_dir(self, name: str, mode: int) -> str:
        assert self.top is not None
        path = os.path.join(self.top, name)
        os.mkdir(path, mode)
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def _write(self, path: str, text: str, mode: int = 0o644) -> str:
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def _bus_config(self, kind: str, socket_path: str) -> str:
        assert self.top is not None
        return self._write(os.path.join(self.top, "%s-bus.conf" % kind),
                           BUS_CONFIG % {"type": kind, "socket": socket_path, "user": self.user.pw_name})

    def _as_user(self, command: List[str]) -> List[str]:
        if os.getuid() != 0:
            return command
        return ["setpriv", "--reuid=%d" % self.user.pw_uid, "--regid=%d" % self.user.pw_gid, "--clear-groups"] + command

    def _environment(self) -> Dict[str, str]:
        """The session's environment; subclasses add their compositor's variables."""
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime, "USER": self.user.pw_name,
                "XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": os.path.join(self.runtime, "config"),
                "XDG_DATA_HOME": os.path.join(self.runtime, "data"),
                "XDG_CACHE_HOME": os.path.join(self.runtime, "cache"), "LANG": "C.UTF-8"}

    def _launch(self, command: List[str], pipewire: bool = False, prelude: str = "") -> None:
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
            script += ("pipewire >%s/pipewire.log 2>&1 &\n" % logs + wait_for_socket_script("$XDG_RUNTIME_DIR/pipewire-0")
                       + "wireplumber >%s/wireplumber.log 2>&1 &\n" % logs)
        script += "exec \"$@\"\n"
        self.logs[self.name] = os.path.join(logs, self.name + ".log")
        with open(self.logs[self.name], "w") as log:
            self.process = subprocess.Popen(
                self._as_user(["dbus-run-session", "--config-file=" + config, "--", "sh", "-c", script, "sh"]
                              + command),
                env=self._environment(), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True, cwd=self.runtime)

    def check_running(self) -> None:
        if self.process is not None and self.process.poll() is not None:
            raise Unavailable("%s ended with exit code %d\n%s" % (self.name, self.process.returncode, self.log_tail()))

    def log_tail(self, lines: int = 25) -> str:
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

    def _check_and_pump(self) -> None:
        self.check_running()
        pump_dbus()

    def _wait(self, what: str, predicate: Callable[[], Optional[T]], timeout: float = DESKTOP_START) -> T:
        """wait_for, while the compositor runs and its bus is served; a timeout names the
        compositor and ends with its logs."""
        try:
            return wait_for(what, predicate, timeout, check=self._check_and_pump)
        except TimedOut as error:
            raise Unavailable("%s: %s\n%s" % (self.name, error, self.log_tail())) from None

    def _wait_for_socket(self, name: str = "wayland-0") -> None:
        path = os.path.join(self.runtime, name)
        self.socket = self._wait("the Wayland socket", lambda: os.path.exists(path) and path)

    def _connect_bus(self, names: Sequence[str]) -> None:
        path = self.bus_address[len("unix:path="):]
        self._wait("the session bus", lambda: os.path.exists(path))
        self.bus = dbus.bus.BusConnection(self.bus_address)
        for name in names:
            self._wait("%s on the session bus" % name, lambda: self.bus.name_has_owner(name))

    def stop(self) -> None:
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
            try:
                wait_for("the session's processes to end", lambda: not _group_alive(group), timeout=5)
            except TimedOut:
                pass
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if self.process.poll() is None:
                self.process.wait()
            self.process = None
        if self.top:
            shutil.rmtree(self.top, ignore_errors=True)
            self.top = None

    def _close_input(self) -> None:
        pass

    # What the tests use.

    def client_env(self, **extra: str) -> Dict[str, str]:
        """A Wayland client's environment: the compositor's socket by its path and a runtime
        directory of the client's own."""
        runtime = tempfile.mkdtemp(prefix="client-", dir=self.top)
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="wayland")
        for name in ("DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"):
            env.pop(name, None)
        env.update(extra)
        return env

    def shot(self) -> Image:
        """The whole output as an Image of device pixels."""
        raise NotImplementedError

    def press(self, chord: str) -> None:
        """Presses and releases a key with its modifiers, e.g. "Ctrl+9": the modifiers go down
        first and up last."""
        *modifiers, key = chord.split("+")
        for name in modifiers + [key]:
            self._key(keys.code(name), True)
        for name in [key] + list(reversed(modifiers)):
            self._key(keys.code(name), False)
        self._flush_input()

    def click(self, x: float, y: float, button: str = "left", hold: float = 0.0) -> None:
        """Moves the pointer to (x, y) and clicks there, the button held down for `hold` seconds."""
        self.move_pointer(x, y)
        self._flush_input()
        self._button(keys.BUTTONS[button], True)
        if hold:
            self._flush_input()
            time.sleep(hold)  # how long a person holds the button: part of the input
        self._button(keys.BUTTONS[button], False)
        self._flush_input()

    def _key(self, code: int, pressed: bool) -> None:
        raise NotImplementedError

    def _button(self, button: int, pressed: bool) -> None:
        raise NotImplementedError

    def move_pointer(self, x: float, y: float) -> None:
        raise NotImplementedError

    def windows(self) -> Optional[List[Tuple[str, Rect, bool]]]:
        """The visible windows as (title, (x, y, width, height) of the content, focused), the
        topmost last; None where the compositor cannot tell."""
        return None

    def window(self, title: str) -> Optional[Rect]:
        found = [w for w in self.windows() or () if w[0] == title]
        return found[-1][1] if found else None

    def stacking(self) -> List[Window]:
        """The visible windows as Window records in stacking order, the topmost last."""
        raise Unavailable("%s cannot tell its windows' stacking" % self.name)

    def work_area(self) -> Rect:
        """(x, y, width, height) of the output less panels, where windows are placed."""
        return 0, 0, self.width, self.height

    def move_window(self, title: str, x: float, y: float) -> None:
        """Moves the window's frame to (x, y), as a person dragging it would."""
        raise Unavailable("%s has no way to move a window" % self.name)

    def close_window(self, title: str) -> None:
        """Closes the window of this title as the compositor's close does."""
        raise Unavailable("%s has no way to close a window" % self.name)

    def _flush_input(self) -> None:
        pass


class Sessions:
    """One desktop session at a time, kept while the cases ask for its scale: the cases of
    one scale share a session, as a compositor is slow to start."""

    def __init__(self, kind: str):
        self.kind = kind
        self.desktop: Optional[Desktop] = None

    def at(self, scale: float) -> Desktop:
        if self.desktop is not None and self.desktop.scale != scale:
            self.close()
        if self.desktop is None:
            try:
                self.desktop = desktop_class(self.kind)(scale=scale)
            except Unavailable as error:
                unavailable("%s at scale %s: %s" % (self.kind, scale, error))
        return self.desktop

    def close(self) -> None:
        if self.desktop is not None:
            self.desktop.stop()
            self.desktop = None
