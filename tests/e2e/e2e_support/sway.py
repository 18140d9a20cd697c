"""A headless sway (wlroots, the pixman renderer) on a socket of its own: its windows from
its IPC, screenshots with grim (one output's with screencopy), keys from our virtual
keyboard (wayland_input); outputs made, scaled, moved and unplugged, and windows moved,
resized and restated, with swaymsg.

sway refuses to run as root: as root it runs as the user nobody, in a runtime directory
of its own that the game, running as the test's user, can reach."""
import glob
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
from typing import Any, Dict, List, NamedTuple, Optional, Tuple

from . import processes
from .game import MAIN_TITLE
from .outcome import fail, unavailable
from .screenshots import Image, Rect
from .waiting import wait_for
from .wayland_input import VirtualKeyboard, WaylandError, standard_keymap
from .wayland_screencopy import output_shot

PROGRAMS = ("sway", "swaymsg", "grim")
QT_WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"

CONFIG = """\
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
default_border normal
for_window [title="^Kelmora$"] floating enable
"""

SwayWindow = Tuple[str, Rect, bool]  # title, content rectangle, focused


class Output(NamedTuple):
    name: str
    rect: Rect  # in the layout's logical pixels
    scale: float
    mode: Tuple[int, int]  # device pixels


def unplugs_headless() -> bool:
    """Whether `output NAME disable` takes a headless output away: sway 1.10 does; sway 1.7
    answers success and keeps it active (and has no `output unplug`)."""
    if shutil.which("sway") is None:
        return False
    found = re.search(r"(\d+)\.(\d+)", processes.run(["sway", "--version"]).stdout)
    return found is not None and (int(found.group(1)), int(found.group(2))) >= (1, 10)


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
        self.keyboard: Optional[VirtualKeyboard] = None
        self.placed: Dict[str, Tuple[int, int]] = {}  # where move_window last put each window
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

    def client_env(self, **extra: str) -> Dict[str, str]:
        """A Wayland client's environment: the compositor's socket by its path, and a
        runtime directory of the client's own."""
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.top)
        return dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="wayland",
                    **extra)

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

    def shot(self, output: Optional[str] = None) -> Image:
        """The whole layout, scaled by grim to the largest output's scale, or with a name one
        output in its own device pixels (screencopy: grim would resample it)."""
        if output:
            try:
                return output_shot(self.socket, output)
            except (OSError, WaylandError) as error:
                fail("no screenshot of %s: %s" % (output, error))
        args = ["grim", "-t", "ppm", "-"]
        if self.grim_env is None:
            self.grim_env = self.client_env()
            first = processes.run_binary(args, env=self.grim_env)
            if first.returncode != 0:
                unavailable("grim cannot take a screenshot here: " + first.stderr.decode(errors="replace"))
        run = processes.run_binary(args, env=self.grim_env)
        if run.returncode != 0:
            fail("grim failed: " + run.stderr.decode(errors="replace"))
        return Image(run.stdout)

    def command(self, *words: str) -> None:
        """A sway command; one that sway refuses fails the check."""
        answer = json.loads(self.msg(*words) or "[]")
        refused = [a.get("error", "?") for a in answer if not a.get("success")]
        if refused:
            fail("sway refused %r: %s" % (" ".join(words), "; ".join(refused)))

    def outputs(self) -> List[Output]:
        return [Output(o["name"], (o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"]),
                       o["scale"], (o["current_mode"]["width"], o["current_mode"]["height"]))
                for o in json.loads(self.msg("-t", "get_outputs")) if o.get("active")]

    def tree_node(self, title: str) -> Optional[Dict[str, Any]]:
        """The window's node in sway's tree, with "output" its output's name added."""
        def walk(node: Dict[str, Any], output: Optional[str]) -> Optional[Dict[str, Any]]:
            if node.get("type") == "output":
                output = node["name"]
            if node.get("name") == title and node.get("type") in ("con", "floating_con"):
                return dict(node, output=output)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child, output)
                if found:
                    return found
            return None
        return walk(json.loads(self.msg("-t", "get_tree")), None)

    # What the window table asks of a desktop (see window_matches_sim.py); positions and sizes
    # in logical pixels, each output's own from its top-left corner.

    def content(self, title: str) -> Optional[Tuple[str, Rect]]:
        """The output the window is on and its content there in the output's device pixels."""
        node = self.tree_node(title)
        if node is None or not node.get("visible", True):
            return None
        output = next((o for o in self.outputs() if o.name == node["output"]), None)
        if output is None:
            return None
        rect, inner = node["rect"], node["window_rect"]
        x, y = rect["x"] + inner["x"] - output.rect[0], rect["y"] + inner["y"] - output.rect[1]
        return output.name, tuple(round(v * output.scale) for v in (x, y, inner["width"], inner["height"]))

    def set_scale(self, output: str, scale: float) -> None:
        self.command("output %s scale %s" % (output, scale))

    def move_window(self, title: str, x: int, y: int, output: Optional[str] = None) -> None:
        """The floating window's container (its title bar and borders) to (x, y) of the output
        it is on, or first to another output."""
        if output:
            self.command('[title="^%s$"] move container to output %s' % (title, output))
        node = self.tree_node(title)
        on = next((o for o in self.outputs() if node is not None and o.name == node["output"]), None)
        if on is None:
            fail("sway does not say which output the window %r is on" % title)
        self.command('[title="^%s$"] move absolute position %d %d' % (title, on.rect[0] + x, on.rect[1] + y))
        self.placed[title] = (x, y)

    def resize_window(self, title: str, width: int, height: int) -> None:
        """What a drag of the window's bottom-right corner ends with: sway's resize of the
        floating window (which keeps its centre), and the window back at its place."""
        self.command('[title="^%s$"] resize set width %d px height %d px' % (title, width, height))
        if title in self.placed:
            self.move_window(title, *self.placed[title])

    def set_window_state(self, title: str, state: str) -> bool:
        """sway has no maximised floating window: the nearest is the window tiled, alone on
        its workspace, and back to floating for normal; fullscreen as asked; no minimised
        window either: the nearest is the scratchpad, where the window is hidden, and back
        from it. True: done."""
        criteria = '[title="^%s$"] ' % title
        if state == "maximized":
            self.command(criteria + "floating disable")
        elif state == "normal":
            self.command(criteria + "fullscreen disable")
            self.command(criteria + "floating enable")
        elif state == "fullscreen":
            self.command(criteria + "fullscreen enable")
        elif state == "minimized":
            self.command(criteria + "move scratchpad")
        elif state == "restored":
            self.command(criteria + "scratchpad show")
        else:
            raise KeyError(state)
        return True

    def unplug(self, output: str) -> None:
        """The output disabled, as if unplugged (see unplugs_headless()); sway moves its
        workspaces to another output, out of sight there: the window is brought in sight."""
        self.command("output %s disable" % output)
        wait_for("sway to disable %s" % output, lambda: all(o.name != output for o in self.outputs()), timeout=10)
        self.focus(MAIN_TITLE)

    def plug(self, output: str) -> None:
        """The output enabled again; the window brought in sight wherever sway puts it."""
        self.command("output %s enable" % output)
        wait_for("sway to enable %s" % output, lambda: any(o.name == output for o in self.outputs()), timeout=10)
        self.focus(MAIN_TITLE)

    def press(self, chord: str) -> None:
        """The chord from our virtual keyboard, with the US keymap."""
        self.plug_keyboard()
        assert self.keyboard is not None
        self.keyboard.chord(chord)

    def plug_keyboard(self) -> None:
        """Our virtual keyboard, with the US keymap: the seat has a keyboard from now on. A
        client started before it binds its own wl_keyboard only when told of it, and may get
        a key sent in between no more."""
        if self.keyboard is None:
            self.keyboard = VirtualKeyboard(self.socket)
            self.keyboard.upload_keymap(standard_keymap("us"))

    def focus(self, title: str) -> None:
        self.msg('[title="^%s$"] focus' % title)

    def close_window(self, title: str) -> None:
        """sway's kill: the window is asked to close, as by its close keybinding."""
        self.msg('[title="^%s$"] kill' % title)

    def stop(self) -> None:
        if self.keyboard is not None:
            self.keyboard.close()
        processes.end(self.process)
        self.log.close()
        shutil.rmtree(self.top, ignore_errors=True)


class TableSway(Sway):
    """sway for the window table (see table.py): a main output of 2880 x 1620 and another
    of 1280 x 800 at scale 3 beside it, where the logical size (426 x 266) is truncated."""

    name = "sway"
    main, other, other_scale = "HEADLESS-1", "HEADLESS-2", 3.0

    def __init__(self) -> None:
        super().__init__()
        try:
            self.command("create_output")
            self.command("output %s resolution 2880x1620 position 0 0 scale 1" % self.main)
            self.command("output %s resolution 1280x800 position 2880 0 scale %s" % (self.other, self.other_scale))
            # Before any game starts, so that the game's first key through the compositor finds
            # the game's keyboard bound.
            self.plug_keyboard()
        except BaseException:
            self.stop()
            raise

    def size(self, output: str) -> Tuple[int, int]:
        return next(o.mode for o in self.outputs() if o.name == output)

    @staticmethod
    def unplugs() -> bool:
        """Where sway takes a headless output away when told to disable it (sway 1.7 keeps
        it)."""
        return unplugs_headless()
