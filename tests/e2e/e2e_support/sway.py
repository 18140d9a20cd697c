"""A headless sway (wlroots, the pixman renderer) on a socket of its own: its windows from
its IPC, screenshots with grim, keys from our virtual keyboard (wayland_input).

sway refuses to run as root: as root it runs as the user nobody, in a runtime directory
of its own that the game, running as the test's user, can reach."""
import glob
import json
import os
import pwd
import shutil
import subprocess
import tempfile
from typing import Dict, List, Optional, Tuple

from . import processes
from .outcome import fail, unavailable
from .screenshots import Image, Rect
from .waiting import wait_for

PROGRAMS = ("sway", "swaymsg", "grim")
QT_WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"

CONFIG = """\
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
default_border normal
for_window [title="^Kelmora$"] floating enable
"""

SwayWindow = Tuple[str, Rect, bool]  # title, content rectangle, focused


def missing_parts() -> List[str]:
    missing = [tool for tool in PROGRAMS if shutil.which(tool) is None]
    if not glob.glob(QT_WAYLAND_PLUGIN):
        missing.append("Qt's Wayland platform (qt6-wayland)")
    return missing


class Sway:
    """A headless sway on a socket of its own; the main window floats, as on GNOME or KDE."""

    def __init__(self) -> None:
        self.top = tempfile.mkdtemp(prefix="kelmora-wayland-")
        os.chmod(self.top, 0o755)
        self.runtime = os.path.join(self.top, "sway")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(CONFIG)
        command = ["sway", "-c", config]
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in (self.runtime, config):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.log = open(os.path.join(self.top, "sway.log"), "w+")
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.grim_env: Optional[Dict[str, str]] = None
        try:
            self.socket: str = wait_for("sway's socket", lambda: self._find("wayland-[0-9]"), timeout=60)
            self.ipc: str = wait_for("sway's IPC socket", lambda: self._find("sway-ipc.*.sock"), timeout=60)
        except BaseException:
            self.stop()
            raise

    def _find(self, pattern: str) -> Optional[str]:
        if self.process.poll() is not None:
            self.log.seek(0)
            unavailable("sway cannot start here (exit code %d): %s" % (self.process.returncode, self.log.read()[-2000:]))
        found = [p for p in glob.glob(os.path.join(self.runtime, pattern)) if not p.endswith(".lock")]
        return found[0] if found else None

    def client_env(self) -> Dict[str, str]:
        """A Wayland client's environment: the compositor's socket by its path, and a
        runtime directory of the client's own."""
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.top)
        return dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="wayland")

    def msg(self, *args: str) -> str:
        return processes.run(["swaymsg", "-s", self.ipc, *args]).stdout

    def windows(self) -> List[SwayWindow]:
        """The floating windows in stacking order (the last is on top)."""
        tree = json.loads(self.msg("-t", "get_tree"))
        found: List[SwayWindow] = []

        def walk(node: dict) -> None:
            for child in node.get("floating_nodes", []):
                rect, inner = child["rect"], child["window_rect"]
                found.append((child.get("name"), (rect["x"] + inner["x"], rect["y"] + inner["y"],
                                                  inner["width"], inner["height"]), bool(child.get("focused"))))
            for child in node.get("nodes", []):
                walk(child)
        walk(tree)
        return found

    def window(self, title: str) -> Optional[SwayWindow]:
        return next((w for w in self.windows() if w[0] == title), None)

    def shot(self) -> Image:
        if self.grim_env is None:
            self.grim_env = self.client_env()
            first = processes.run_binary(["grim", "-t", "ppm", "-"], env=self.grim_env)
            if first.returncode != 0:
                unavailable("grim cannot take a screenshot here: " + first.stderr.decode(errors="replace"))
        run = processes.run_binary(["grim", "-t", "ppm", "-"], env=self.grim_env)
        if run.returncode != 0:
            fail("grim failed: " + run.stderr.decode(errors="replace"))
        return Image(run.stdout)

    def focus(self, title: str) -> None:
        self.msg('[title="^%s$"] focus' % title)

    def close_window(self, title: str) -> None:
        """sway's kill: the window is asked to close, as by its close keybinding."""
        self.msg('[title="^%s$"] kill' % title)

    def stop(self) -> None:
        processes.end(self.process)
        self.log.close()
        shutil.rmtree(self.top, ignore_errors=True)
