"""Headless gnome-shell: mutter's ScreenCast and RemoteDesktop (mutter.py), and
org.gnome.Shell.Eval for the windows' rectangles, stacking, moves and closing them."""
import json
import os
from typing import Any, Dict, List, Tuple

from . import processes
from .mutter import MutterBase
from .outcome import Unavailable
from .screenshots import Rect
from .session import DBusException, Window, dbus, wait_for_socket_script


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
        run = processes.run(["gnome-shell", "--version"])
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

    def _start(self) -> None:
        self._gsettings_keyfile(self._settings())
        self._install_extension()
        system_socket = os.path.join(self.runtime, "system_bus")
        system_config = self._bus_config("system", system_socket)
        self.logs["system bus"] = os.path.join(self.log_dir, "system-bus.log")
        prelude = ("dbus-daemon --nofork --nopidfile --config-file=%s >%s 2>&1 &\n"
                   % (system_config, self.logs["system bus"]) + wait_for_socket_script(system_socket))
        self._launch(["gnome-shell", "--headless", "--wayland", "--no-x11",
                      "--virtual-monitor", "%dx%d" % (self.width, self.height)], pipewire=True, prelude=prelude)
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

    def _unsafe_mode(self) -> bool:
        try:
            return self.shell.Eval("1")[0]
        except DBusException as error:
            # gnome-shell 48 owns its name on the bus a moment before it has /org/gnome/Shell;
            # 43 has both at once.
            if error.get_dbus_name() == "org.freedesktop.DBus.Error.UnknownMethod":
                return False
            raise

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
