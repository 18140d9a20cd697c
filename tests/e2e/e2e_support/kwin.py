"""Headless KWin (kwin_wayland on an Xvfb of its own): screenshots of that Xvfb, keys and
the pointer through org_kde_kwin_fake_input, the windows' rectangles, stacking, moves and
closing through KWin scripts (see session.py)."""
import json
import os
import select
import shutil
import struct
import subprocess
import sys
from typing import Any, Callable, Dict, List, Optional, Tuple

from . import processes, x11
from .outcome import Unavailable
from .screenshots import Image, Rect
from .session import DBusException, Desktop, Window, dbus
from .waiting import TimedOut, wait_for
from .wayland_input import WaylandClient, WaylandError

ANSWER_TIMEOUT = 60.0  # seconds for the fake input helper's answer, under load


class OutputDevices(WaylandClient):
    """KWin's outputs as kde_output_device_v2 tells them (each one's position in the layout
    and scale), changed through kde_output_management_v2: scale, position, enabled."""

    def __init__(self, socket_path: str):
        super().__init__(socket_path)
        self.devices = [self._bind("kde_output_device_v2", 1, name)
                        for interface, name in self.announced if interface == "kde_output_device_v2"]
        self.positions: Dict[int, Tuple[int, int]] = {}
        self.scales: Dict[int, float] = {}
        self.sync()

    def sync(self) -> None:
        """A round trip that keeps the devices' positions and scales told on the way."""
        callback = self._sync()
        self._read_until(lambda obj, opcode: obj == callback)

    def configure(self, scales: Optional[Dict[int, float]] = None,
                  positions: Optional[Dict[int, Tuple[int, int]]] = None,
                  enabled: Optional[Dict[int, bool]] = None) -> None:
        """One configuration of the given devices' scales, positions (logical pixels) and
        enabled states, applied."""
        manager = self._bind("kde_output_management_v2", 1)
        configuration = self._new_id()
        self._send(manager, 0, struct.pack("<I", configuration))  # create_configuration
        for device, on in (enabled or {}).items():
            self._send(configuration, 0, struct.pack("<Ii", device, int(on)))  # enable
        for device, (x, y) in (positions or {}).items():
            self._send(configuration, 3, struct.pack("<Iii", device, x, y))  # position
        for device, scale in (scales or {}).items():
            self._send(configuration, 4, struct.pack("<Ii", device, round(scale * 256)))  # scale
        self._send(configuration, 5, b"")  # apply
        if self._read_until(lambda obj, opcode: obj == configuration and opcode in (0, 1)) == 1:
            raise WaylandError("KWin did not apply the configuration (scales %s, positions %s, enabled %s)"
                               % (scales, positions, enabled))
        self.sync()

    def _read_until(self, last: Callable[[int, int], bool]) -> int:
        """Reads events up to the one for which last(object, opcode) is true; its opcode."""
        while True:
            obj, opcode, payload = self._event()
            if obj in self.devices and opcode == 0:  # geometry: x, y, ...
                self.positions[obj] = struct.unpack("<ii", payload[:8])
            if obj in self.devices and opcode == 4:  # scale, in wl_fixed
                self.scales[obj] = struct.unpack("<i", payload[:4])[0] / 256
            if last(obj, opcode):
                return opcode


class FakeInputHelper:
    """wayland_input.serve_fake_input in a process of the desktop's user: KWin offers
    org_kde_kwin_fake_input only to clients whose executable it can read in /proc. The
    package is copied where that user can read it."""

    def __init__(self, desktop: "KWin"):
        here = os.path.dirname(os.path.abspath(__file__))
        assert desktop.top is not None
        directory = os.path.join(desktop.top, "helper")
        shutil.copytree(here, os.path.join(directory, os.path.basename(here)),
                        ignore=shutil.ignore_patterns("__pycache__"))
        for folder, _, files in os.walk(directory):
            os.chmod(folder, 0o755)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o644)
        code = "import sys; sys.path.insert(0, sys.argv[1]); from %s import wayland_input; " \
               "wayland_input.serve_fake_input(sys.argv[2])" % os.path.basename(here)
        self.process = subprocess.Popen(desktop._as_user([sys.executable, "-B", "-c", code, directory, desktop.socket]),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=directory)
        self._answer()

    def request(self, *words: object) -> None:
        self.process.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.process.stdin.flush()
        self._answer()

    def _answer(self, timeout: float = ANSWER_TIMEOUT) -> None:
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline().strip() if ready else "no answer in %.0f s" % timeout
        if line != "ok":
            raise Unavailable("KWin's fake input: %s" % (line or "the helper ended"))

    def close(self) -> None:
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
    programs = ("kwin_wayland", "dbus-run-session", "Xvfb")
    output_count = 1  # outputs of width x height side by side, each a window on the Xvfb

    def _environment(self) -> Dict[str, str]:
        env = super()._environment()
        env.update(KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", KWIN_XKB_DEFAULT_KEYMAP="1", XDG_SESSION_TYPE="wayland")
        return env

    def _start(self) -> None:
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
                   % (self.width * self.output_count, self.height, display_file, self.logs["Xvfb"])
                   + 'n=0; while [ ! -s %s ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n' % display_file
                   + 'set -- "$@" --x11-display ":$(cat %s)"\n' % display_file)
        # The output's size is given in logical pixels.
        self._launch([program, "--width", str(round(self.width / self.scale)),
                      "--height", str(round(self.height / self.scale)),
                      "--scale", str(self.scale), "--output-count", str(self.output_count), "--socket", "wayland-0",
                      "--no-lockscreen"], prelude=prelude)
        self._wait_for_socket()
        with open(display_file) as f:
            self.display = ":" + f.read().strip()
        self._connect_bus(["org.kde.KWin"])  # once KWin has its workspace and outputs
        # KWin 6 chooses an output's scale itself, from its size in millimetres (none here,
        # so 1), over --scale, and keeps no setting for an output without EDID; KWin 5.27
        # keeps --scale.
        try:
            outputs = OutputDevices(self.socket)
            try:
                wrong = {d: self.scale for d in outputs.devices if abs(outputs.scales.get(d, 0) - self.scale) > 1e-6}
                if wrong:
                    outputs.configure(scales=wrong)
            finally:
                outputs.close()
        except (OSError, WaylandError) as error:
            raise Unavailable("KWin's output scale: %s\n%s" % (error, self.log_tail())) from None
        self.input = FakeInputHelper(self)

    def _close_input(self) -> None:
        if getattr(self, "input", None) is not None:
            self.input.close()
            self.input = None

    def shot(self) -> Image:
        """The output as KWin's window shows it on Xvfb (without the pointer)."""
        return x11.screenshot(self.display)

    def _key(self, code: int, pressed: bool) -> None:
        self.input.request("key", code, int(pressed))

    def _button(self, button: int, pressed: bool) -> None:
        self.input.request("button", button, int(pressed))

    def move_pointer(self, x: float, y: float) -> None:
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
    # Sets the window's frame geometry, x, y, width and height each given or kept.
    GEOMETRY_SCRIPT = """
var done = 0;
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    if (w.caption == %(title)s) {
        var f = w.frameGeometry, to = %(to)s;
        w.frameGeometry = {x: to[0] === null ? f.x : to[0], y: to[1] === null ? f.y : to[1],
                           width: to[2] === null ? f.width : to[2], height: to[3] === null ? f.height : to[3]};
        ++done;
    }
}
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify(done));
"""

    def _run_script(self, template: str, **values: Any) -> Any:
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
                                timeout=60)
            if not self.results.values:
                raise Unavailable("KWin's script failed: %s" % self._script_error(path))
        finally:
            scripting.unloadScript(name)
        return json.loads(answer[0])

    def _script_error(self, path: str) -> Optional[str]:
        with open(self.logs[self.name], errors="replace") as f:
            return next((line for line in f if path in line and "error" in line), None)

    def windows(self) -> List[Tuple[str, Rect, bool]]:
        return [(w.title, w.content, w.focused) for w in self.stacking()]

    def stacking(self) -> List[Window]:
        """Window records; the content is the surface, inside the decoration KWin draws."""
        scale = self.scale
        return [Window(title, tuple(round(v * scale) for v in frame), tuple(round(v * scale) for v in content),
                       active, kind)
                for title, frame, content, active, kind in self._run_script(self.STACKING_SCRIPT)]

    def work_area(self) -> Rect:
        return tuple(round(v * self.scale) for v in self._run_script(self.WORK_AREA_SCRIPT))

    def move_window(self, title: str, x: float, y: float) -> None:
        if not self._run_script(self.GEOMETRY_SCRIPT, title=title, to=[x / self.scale, y / self.scale, None, None]):
            raise Unavailable("KWin has no window titled %r to move" % title)

    def close_window(self, title: str) -> None:
        """Closes the window as its close button does (KWin's Window.closeWindow())."""
        if not self._run_script(self.CLOSE_SCRIPT, title=title):
            raise Unavailable("KWin has no window titled %r to close" % title)


class TableKWin(KWin):
    """KWin for the window table (see table.py): two outputs of its X11 backend, a main one
    of 2880 x 1620 and another of 1281 x 801 at scale 3 beside it. Each output is a window
    on the Xvfb, put side by side there (the other one resized, which KWin follows), and
    shot from there in its device pixels. The outputs are scaled, placed and unplugged
    (disabled) through kde_output_management_v2, the window moved, resized and restated by
    KWin scripts.

    The other output's logical size is whole (427 x 267): at 1280 x 800 (426.67 x 266.67)
    both KWin 5.27 and 6 resample the game's buffer there, though it has the view's device
    size at buffer scale 3 (5.27 drops a device column and a row of it)."""

    name = "kwin"
    programs = KWin.programs + ("xwininfo", "xdotool")
    main, other, other_scale = "main", "other", 3.0
    output_count = 2
    MODES = {"main": (2880, 1620), "other": (1281, 801)}
    OTHER_X = 2880  # the other output's logical x in the layout, right of the main one at every scale

    def __init__(self) -> None:
        super().__init__(*self.MODES[self.main], scale=1)

    def _start(self) -> None:
        super()._start()
        # The X11 backend opens the outputs' windows in order, all at the screen's origin.
        children = processes.output(["xwininfo", "-root", "-children"], env=self._x_env()).splitlines()
        windows = sorted((line.split()[0] for line in children if '"KDE Wayland Compositor' in line),
                         key=lambda w: int(w, 16))
        if len(windows) != self.output_count:
            raise Unavailable("KWin opened %d output windows, not %d" % (len(windows), self.output_count))
        self.screen_rects = {self.main: (0, 0, *self.MODES[self.main]),
                             self.other: (self.MODES[self.main][0], 0, *self.MODES[self.other])}
        x, y, width, height = self.screen_rects[self.other]
        processes.output(["xdotool", "windowmove", windows[1], str(x), str(y)], env=self._x_env())
        processes.output(["xdotool", "windowsize", windows[1], str(width), str(height)], env=self._x_env())
        self.outputs = OutputDevices(self.socket)
        by_x = sorted(self.outputs.devices, key=lambda d: self.outputs.positions.get(d, (0, 0)))
        self.devices = dict(zip((self.main, self.other), by_x))
        self.scales = {self.main: 1.0, self.other: self.other_scale}
        self.plugged = True
        self._configure()
        other = (self.OTHER_X, 0, round(width / self.other_scale), round(height / self.other_scale))
        self._wait("KWin's outputs side by side, the other one of %dx%d" % (width, height),
                   lambda: [self.main_area(), other] == [tuple(round(v) for v in o) for o in self.screens()])
        # New windows open on the output with the pointer.
        self.move_pointer(self.MODES[self.main][0] / 2, self.MODES[self.main][1] / 2)

    def _x_env(self) -> Dict[str, str]:
        return dict(os.environ, DISPLAY=self.display)

    def _configure(self, **change: Any) -> None:
        try:
            self.outputs.configure(scales={self.devices[o]: s for o, s in self.scales.items()},
                                   positions={self.devices[self.main]: (0, 0),
                                              self.devices[self.other]: (self.OTHER_X, 0)}, **change)
        except (OSError, WaylandError) as error:
            raise Unavailable("KWin's outputs: %s\n%s" % (error, self.log_tail())) from None

    def main_area(self) -> Rect:
        width, height = self.MODES[self.main]
        return (0, 0, round(width / self.scales[self.main]), round(height / self.scales[self.main]))

    SCREENS_SCRIPT = """
var found = [];
if (typeof workspace.numScreens == "number") {  // KWin 5.27: screens by number
    for (var i = 0; i < workspace.numScreens; ++i) {
        var a = workspace.clientArea(KWin.ScreenArea, i, workspace.currentDesktop);
        found.push([a.x, a.y, a.width, a.height]);
    }
} else {
    for (var i = 0; i < workspace.screens.length; ++i) {
        var g = workspace.screens[i].geometry;
        found.push([g.x, g.y, g.width, g.height]);
    }
}
found.sort(function (a, b) { return a[0] - b[0]; });
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify(found));
"""
    WINDOW_SCRIPT = """
var found = null;
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    if (w.caption == %(title)s && !w.deleted) {
        var f = w.frameGeometry, c = w.clientGeometry;
        if (c === undefined) {  // KWin 5.27: the frame within Breeze's borders, the buffer's origin inside them
            var b = w.bufferGeometry, side = b.x - f.x;
            c = {x: b.x, y: b.y, width: f.width - 2 * side, height: f.y + f.height - side - b.y};
        }
        found = [[f.x, f.y, f.width, f.height], [c.x, c.y, c.width, c.height], w.minimized];
    }
}
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify(found));
"""
    STATE_SCRIPT = """
var done = 0;
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i], state = %(state)s;
    if (w.caption != %(title)s) continue;
    if (state == "maximized") {
        w.setMaximize(true, true);
    } else if (state == "normal") {
        w.fullScreen = false;
        w.setMaximize(false, false);
    } else if (state == "fullscreen") {
        w.fullScreen = true;
    } else if (state == "minimized") {
        w.minimized = true;
    } else if (state == "restored") {
        w.minimized = false;
        if (workspace.activeWindow !== undefined) workspace.activeWindow = w; else workspace.activeClient = w;
    }
    ++done;
}
callDBus(%(service)s, "/org/kelmora/Results", "org.kelmora.Results", "put", JSON.stringify(done));
"""

    def screens(self) -> List[List[float]]:
        """The outputs' rectangles in the layout, logical pixels, as KWin's scripts tell them."""
        return self._run_script(self.SCREENS_SCRIPT)

    def on_output(self, frame: Rect) -> str:
        """The output the frame's centre is on, as KWin assigns a window its output."""
        centre = frame[0] + frame[2] / 2
        return self.other if self.plugged and centre >= self.OTHER_X else self.main

    def origin(self, output: str) -> Tuple[int, int]:
        return (self.OTHER_X, 0) if output == self.other else (0, 0)

    def shot(self, output: Optional[str] = None) -> Image:
        """The output's window on the Xvfb, the main one's without a name."""
        return x11.screenshot(self.display, self.screen_rects[output or self.main])

    def content(self, title: str) -> Optional[Tuple[str, Rect]]:
        """The output the window is on and its content there in the output's device pixels:
        KWin's client geometry, the frame within the decoration (not its buffer geometry,
        whose size follows the buffer Qt last committed at whatever buffer scale the
        surface has)."""
        found = self._run_script(self.WINDOW_SCRIPT, title=title)
        if found is None or found[2]:
            return None
        frame, surface = found[0], found[1]
        output = self.on_output(frame)
        (ox, oy), scale = self.origin(output), self.scales[output]
        return output, (round((surface[0] - ox) * scale), round((surface[1] - oy) * scale),
                        round(surface[2] * scale), round(surface[3] * scale))

    def size(self, output: str) -> Tuple[int, int]:
        return self.MODES[output]

    def set_scale(self, output: str, scale: float) -> None:
        self.scales[output] = scale
        self._configure()

    def move_window(self, title: str, x: int, y: int, output: Optional[str] = None) -> None:  # type: ignore[override]
        """The window's frame to (x, y) logical pixels of the output, or of the one it is on."""
        if output is None:
            found = self._run_script(self.WINDOW_SCRIPT, title=title)
            output = self.on_output(found[0]) if found else self.main
        ox, oy = self.origin(output)
        self._set_geometry(title, [ox + x, oy + y, None, None])

    def resize_window(self, title: str, width: int, height: int) -> None:
        """What a drag of the window's bottom-right corner ends with: its frame's size, the
        top-left corner kept."""
        self._set_geometry(title, [None, None, width, height])

    def _set_geometry(self, title: str, to: List[Optional[int]]) -> None:
        """The window's frame to what is asked for (None: as it is), once KWin reports it so:
        the next request reads the frame, and one read before then (a resize right after
        a move to the other output) would put the old place back."""
        if not self._run_script(self.GEOMETRY_SCRIPT, title=title, to=to):
            raise Unavailable("KWin has no window titled %r" % title)

        def placed() -> bool:
            found = self._run_script(self.WINDOW_SCRIPT, title=title)
            return found is not None and all(want is None or abs(want - got) <= 1 for want, got in zip(to, found[0]))
        try:
            wait_for("KWin to place the window", placed, timeout=10)
        except TimedOut:
            pass  # the screenshots say where it is

    def set_window_state(self, title: str, state: str) -> bool:
        if state not in ("maximized", "normal", "fullscreen", "minimized", "restored"):
            raise KeyError(state)
        if not self._run_script(self.STATE_SCRIPT, title=title, state=state):
            raise Unavailable("KWin has no window titled %r" % title)
        return True

    def unplug(self, output: str) -> None:
        """The output disabled, as if unplugged: KWin takes it out of the layout and moves
        its windows to the main output."""
        self._plug(output, False)

    def plug(self, output: str) -> None:
        self._plug(output, True)

    def _plug(self, output: str, on: bool) -> None:
        assert output == self.other, "only the other output is unplugged"
        self._configure(enabled={self.devices[output]: on})
        self.plugged = on
        self._wait("KWin to %s the other output" % ("enable" if on else "disable"),
                   lambda: len(self.screens()) == (2 if on else 1))
        if not on:  # KWin 6 moves the windows a while after the output has gone
            self._wait("KWin to move the windows off the unplugged output",
                       lambda: all(frame[0] < self.OTHER_X for _, frame, *_ in self._run_script(self.STACKING_SCRIPT)))

    @staticmethod
    def unplugs() -> bool:
        return True

    def _close_input(self) -> None:
        if getattr(self, "outputs", None) is not None:
            self.outputs.close()
            self.outputs = None
        super()._close_input()


if dbus is not None:
    import dbus.service

    class _Results(dbus.service.Object):
        """Where KWin scripts put their answers."""

        def __init__(self, bus: Any, path: str):
            super().__init__(bus, path)
            self.values: List[str] = []

        @dbus.service.method("org.kelmora.Results", in_signature="s")
        def put(self, value: str) -> None:
            self.values.append(str(value))
