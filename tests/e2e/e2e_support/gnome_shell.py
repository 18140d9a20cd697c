"""Headless gnome-shell: mutter's ScreenCast and RemoteDesktop (mutter.py), and
org.gnome.Shell.Eval for the windows' rectangles, stacking, moves and closing them."""
import json
import os
from typing import Any, Dict, List, Optional, Tuple

from . import processes
from .mutter import MutterBase
from .outcome import Unavailable
from .screenshots import Rect
from .session import DBusException, Window, dbus, wait_for_socket_script
from .waiting import TimedOut, wait_for


def shell_major() -> int:
    run = processes.run(["gnome-shell", "--version"])
    return int(run.stdout.split()[-1].split(".")[0])  # "GNOME Shell 48.7"


class GnomeShell(MutterBase):
    """gnome-shell, headless, with one virtual monitor. Beside mutter's ScreenCast and
    RemoteDesktop: org.gnome.Shell.Eval for the windows' rectangles and closing them, which
    gnome-shell answers only in unsafe mode, so a small extension of ours turns that on. It
    runs with a stand-in system bus of its own, on which no service answers."""

    name = "gnome-shell"
    programs = ("gnome-shell", "pipewire", "wireplumber", "dbus-run-session", "dbus-daemon")
    EXTENSION = "unsafe-mode@tests.kelmora.org"

    def _environment(self) -> Dict[str, str]:
        env = super()._environment()
        env.update(DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.runtime, "system_bus"),
                   XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome", GNOME_SHELL_SESSION_MODE="user")
        return env

    def _settings(self) -> Dict[str, Dict[str, str]]:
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

    def _install_extension(self) -> None:
        directory = os.path.join(self.runtime, "data", "gnome-shell", "extensions", self.EXTENSION)
        os.makedirs(directory)
        path = directory
        while path != self.runtime:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
            path = os.path.dirname(path)
        # gnome-shell loads an extension only if its metadata names the shell's major version.
        # 45 and later load extension.js as an ES module whose default export is the
        # extension; 43 and 44 as a script with init(), enable() and disable().
        major = shell_major()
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

    def _start(self) -> None:
        self._gsettings_keyfile(self._settings())
        self._install_extension()
        system_socket = os.path.join(self.runtime, "system_bus")
        system_config = self._bus_config("system", system_socket)
        self.logs["system bus"] = os.path.join(self.log_dir, "system-bus.log")
        prelude = ("dbus-daemon --nofork --nopidfile --config-file=%s >%s 2>&1 &\n"
                   % (system_config, self.logs["system bus"]) + wait_for_socket_script(system_socket))
        monitors = [a for size in self._virtual_monitors() for a in ("--virtual-monitor", "%dx%d" % size)]
        self._launch(["gnome-shell", "--headless", "--wayland", "--no-x11", *monitors], pipewire=True, prelude=prelude)
        self._wait_for_socket()
        self._connect_bus(["org.gnome.Mutter.DisplayConfig", "org.gnome.Mutter.ScreenCast",
                           "org.gnome.Mutter.RemoteDesktop", "org.gnome.Shell"])
        self.shell = dbus.Interface(self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell"), "org.gnome.Shell")
        self._wait("gnome-shell's unsafe mode, from our extension", self._unsafe_mode)
        # gnome-shell starts in the overview, which would take the keys.
        self._wait("gnome-shell's start", lambda: self.eval("Main.layoutManager._startingUp") is False)
        self._wait("the overview to close", lambda: self.eval(
            "Main.overview.hide(), !Main.overview.visible && !Main.overview.animationInProgress"), timeout=60)
        self._after_start()

    def _virtual_monitors(self) -> List[Tuple[int, int]]:
        return [(self.width, self.height)]

    def _unsafe_mode(self) -> bool:
        try:
            return self.shell.Eval("1")[0]
        except DBusException as error:
            # gnome-shell 48 owns its name on the bus a moment before it has /org/gnome/Shell;
            # 43 has both at once.
            if error.get_dbus_name() == "org.freedesktop.DBus.Error.UnknownMethod":
                return False
            raise

    def _repaint(self) -> None:
        self.eval("global.stage.queue_redraw()")

    def eval(self, code: str) -> Any:
        """The value of JavaScript code run in gnome-shell, through JSON."""
        ok, result = self.shell.Eval(code)
        if not ok:
            raise Unavailable("gnome-shell's Eval failed: %s" % result)
        return json.loads(result) if result else None

    def windows(self) -> List[Tuple[str, Rect, bool]]:
        """The windows' rectangles as mutter knows them: for a window that draws its own
        decoration, as Qt does here, the title bar is inside the rectangle."""
        found = self.eval("global.get_window_actors().map(a => a.meta_window)"
                          ".filter(w => !w.minimized && w.showing_on_its_workspace())"
                          ".map(w => { const r = w.get_frame_rect();"
                          " return [w.get_title(), r.x, r.y, r.width, r.height, w.has_focus()]; })")
        scale = self._stage_scale()
        return [(title, tuple(round(v * scale) for v in rect), focus) for title, *rect, focus in found]

    def close_window(self, title: str) -> None:
        """Closes the window as its close button in a server-side title bar would."""
        closed = self.eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() == %s)"
                           ".map(w => w.delete(global.get_current_time())).length" % json.dumps(title))
        if not closed:
            raise Unavailable("gnome-shell has no window titled %r to close" % title)

    def _stage_scale(self) -> float:
        # Stage coordinates are device pixels, unless mutter lays monitors out in logical
        # pixels, as it does with scale-monitor-framebuffer.
        return self.scale if self._logical_layout() else 1

    def stacking(self) -> List[Window]:
        found = self.eval("global.display.sort_windows_by_stacking(global.get_window_actors().map(a => a.meta_window)"
                          ".filter(w => !w.minimized && w.showing_on_its_workspace()))"
                          ".map(w => { const r = w.get_frame_rect(), t = w.get_window_type();"
                          " return [w.get_title(), r.x, r.y, r.width, r.height, w.has_focus(),"
                          " Object.keys(Meta.WindowType).find(k => Meta.WindowType[k] === t)]; })")
        scale = self._stage_scale()
        return [Window(title, tuple(round(v * scale) for v in rect), None, focus, (kind or "").lower())
                for title, *rect, focus, kind in found]

    def work_area(self) -> Rect:
        area = self.eval("(a => [a.x, a.y, a.width, a.height])(global.workspace_manager.get_active_workspace()"
                         ".get_work_area_for_monitor(global.display.get_primary_monitor()))")
        return tuple(round(v * self._stage_scale()) for v in area)

    def move_window(self, title: str, x: float, y: float) -> None:
        scale = self._stage_scale()
        moved = self.eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() == %s)"
                          ".map(w => w.move_frame(true, %d, %d)).length"
                          % (json.dumps(title), round(x / scale), round(y / scale)))
        if not moved:
            raise Unavailable("gnome-shell has no window titled %r to move" % title)


class TableGnomeShell(GnomeShell):
    """gnome-shell for the window table (see table.py): two virtual monitors side by side
    in mutter's logical layout (scale-monitor-framebuffer on from the start, so every scale
    can be set while the game runs), a main one of 2880 x 1620 and another of 1600 x 1000 at
    scale 2 (mutter offers no scale above 1.5 on a smaller one). Windows are placed,
    resized and restated through Meta.Window's own calls, in Eval. mutter's virtual
    monitors live as long as mutter does: nothing unplugs one."""

    main, other, other_scale = "Meta-0", "Meta-1", 2.0
    MODES = {"Meta-0": (2880, 1620), "Meta-1": (1600, 1000)}
    recorded = ("Meta-0", "Meta-1")
    sizes_a_scale = 3  # gnome-shell draws with llvmpipe: each shot of the main monitor is slow

    @staticmethod
    def unplugs() -> bool:
        return False  # a virtual monitor lives as long as mutter
    def __init__(self) -> None:
        try:
            import numpy  # noqa: F401  (table.judge_resampled's)
        except ImportError:
            raise Unavailable("not installed: python3-numpy") from None
        self.scales = {self.main: 1.0, self.other: 1.0}
        self.moved_to: Dict[str, str] = {}  # the monitor each window was last moved to
        # mutter 44 and later tell a surface its fraction (wp_fractional_scale_v1); 43 tells
        # none, and places windows at whole logical pixels, between device pixels at a fraction.
        self.places_between_pixels = shell_major() < 44
        super().__init__(*self.MODES[self.main])
        self.set_scale(self.other, self.other_scale)

    def _virtual_monitors(self) -> List[Tuple[int, int]]:
        return [self.MODES[self.main], self.MODES[self.other]]

    def _settings(self) -> Dict[str, Dict[str, str]]:
        settings = super()._settings()
        settings["org/gnome/mutter"]["experimental-features"] = "['scale-monitor-framebuffer']"
        return settings

    def size(self, output: str) -> Tuple[int, int]:
        return self.MODES[output]

    def _window(self, title: str) -> str:
        """JavaScript for the Meta.Window of this title (undefined if none)."""
        return "global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() == %s)" % json.dumps(title)

    def _monitor(self, output: str) -> str:
        return "global.backend.get_monitor_manager().get_monitor_for_connector(%s)" % json.dumps(output)

    def _on_window(self, title: str, code: str) -> Any:
        """The value of code run with w the window of this title; a missing window fails."""
        found = self.eval("(w => w ? [%s] : null)(%s)" % (code, self._window(title)))
        if found is None:
            raise Unavailable("gnome-shell has no window titled %r" % title)
        return found[0]

    def content(self, title: str) -> Optional[Tuple[str, Rect]]:
        """The window's surface (Qt's title bar inside) on the monitor it is on, in that
        monitor's device pixels: mutter's buffer rectangle, logical, times the scale."""
        found = self.eval(
            "(w => { if (!w || w.minimized || !w.showing_on_its_workspace()) return null;"
            " const i = w.get_monitor(), m = global.display.get_monitor_geometry(i), r = w.get_buffer_rect();"
            " return [i, r.x - m.x, r.y - m.y, r.width, r.height]; })(%s)" % self._window(title))
        if found is None:
            return None
        output = next((o for o in self.recorded if self.eval(self._monitor(o)) == found[0]), None)
        if output is None:
            return None
        scale = self.scales[output]
        return output, tuple(v * scale for v in found[1:])  # type: ignore[return-value]

    def set_scale(self, output: str, scale: float) -> None:  # type: ignore[override]
        """Both monitors through ApplyMonitorsConfig, the other one right of the main one in
        logical pixels."""
        config = self._interface("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                 "org.gnome.Mutter.DisplayConfig")
        serial, monitors, _, _ = config.GetCurrentState()
        scales = dict(self.scales, **{output: scale})
        if scales == self.scales:
            return
        exact: Dict[str, float] = {}
        modes: Dict[str, str] = {}
        for (connector, _, _, _), offered, _ in monitors:
            mode = next(m for m in offered if m[6].get("is-current"))
            modes[connector] = mode[0]
            exact[connector] = next((s for s in mode[5] if abs(s - scales[connector]) < 1e-6), 0)
            if not exact[connector]:
                raise Unavailable("%s offers no scale %s for %dx%d, only %s"
                                  % (self.name, scales[connector], mode[1], mode[2], [float(s) for s in mode[5]]))
        main_width = round(self.MODES[self.main][0] / exact[self.main])
        logical = [(dbus.Int32(x), dbus.Int32(0), dbus.Double(exact[connector]), dbus.UInt32(0), connector == self.main,
                    [(connector, modes[connector], dbus.Dictionary({}, signature="sv"))])
                   for connector, x in ((self.main, 0), (self.other, main_width))]
        config.ApplyMonitorsConfig(serial, dbus.UInt32(1), logical, dbus.Dictionary({}, signature="sv"))
        self._wait("the monitors at %s" % scales, lambda: all(
            abs(float(m[2]) - exact[str(m[5][0][0])]) < 1e-6 for m in config.GetCurrentState()[2]), timeout=60)
        self.scales = scales
        # mutter fits its windows to the monitors anew, and the clients follow: a size a test
        # asks for before then would be undone. Now and then it puts a window on the other
        # monitor, which would hold a size asked for next to what fits there (at 3, 426 x 266
        # logical pixels): such a window goes back to the monitor it was moved to.
        self._wait_for_steady_frames()
        for title, on in self.moved_to.items():
            if self.eval("(w => !!w && (i => i != w.get_monitor() && (w.move_to_monitor(i), true))(%s))(%s)"
                         % (self._monitor(on), self._window(title))):
                self._wait_for_steady_frames()
        # mutter ends the ScreenCast streams of monitors it configures anew, and with them
        # the RemoteDesktop session: a new one records the monitors as they are now.
        self._close_input()
        self._start_remote_desktop()

    def _wait_for_steady_frames(self) -> None:
        try:
            wait_for("the windows to fit the monitors", lambda: ["frames"] + self.eval(
                "global.get_window_actors().map(a => (r => [r.x, r.y, r.width, r.height])"
                "(a.meta_window.get_frame_rect()))"), timeout=10, steady=0.5)
        except TimedOut:
            pass  # still moving: the screenshots say where they are

    def move_window(self, title: str, x: float, y: float, output: Optional[str] = None) -> None:
        """The window's frame (Qt's title bar inside) to (x, y) of the monitor, by default
        the one it was last moved to: mutter, laying the monitors out anew for a scale, now
        and then puts a window on the other one."""
        output = output or self.moved_to.get(title, self.main)
        self._on_window(title, "(i => { if (i != w.get_monitor()) w.move_to_monitor(i);"
                        " const m = global.display.get_monitor_geometry(i);"
                        " w.move_frame(true, m.x + %d, m.y + %d); })(%s)"
                        % (round(x), round(y), self._monitor(output)))
        self.moved_to[title] = output

    def resize_window(self, title: str, width: int, height: int) -> None:
        """What a drag of the bottom-right corner ends with: the frame's size, its top-left
        where it was."""
        self._on_window(title, "(r => w.move_resize_frame(true, r.x, r.y, %d, %d))(w.get_frame_rect())"
                        % (width, height))
        # The frame has its size once the client has drawn it; a move before then, say to
        # another monitor, would take the old one along.
        try:
            wait_for("the window's frame at %dx%d" % (width, height), lambda: self._on_window(
                title, "(r => [r.width, r.height])(w.get_frame_rect())") == [width, height], timeout=10)
        except TimedOut:
            pass  # held at another size: the screenshots say what the window shows

    STATES = {
        "maximized": "w.maximize(Meta.MaximizeFlags.BOTH)",
        # Out of fullscreen, mutter brings back the state before it, now and then maximised.
        "normal": "w.is_fullscreen() && w.unmake_fullscreen(),"
                  " w.get_maximized() && w.unmaximize(Meta.MaximizeFlags.BOTH)",
        "fullscreen": "w.make_fullscreen()",
        "minimized": "w.minimize()",
        "restored": "w.unminimize(), w.activate(global.get_current_time())",
    }

    def set_window_state(self, title: str, state: str) -> bool:
        self._on_window(title, self.STATES[state])
        return True

    def unplug(self, output: str) -> None:
        raise Unavailable("mutter's virtual monitors cannot be unplugged")

    def plug(self, output: str) -> None:
        raise Unavailable("mutter's virtual monitors cannot be unplugged")
