"""A display of our own on Xvfb, and the game on it: keys with xdotool, windows found by
their titles, screenshots of the screen."""
import os
import shutil
import subprocess
import tempfile
from typing import Dict, List, Optional, Sequence, Tuple

from . import processes, x11
from .game import MAIN_TITLE, START_TIMEOUT, centre, wait_past_the_title
from .keys import xdotool_chord
from .outcome import fail
from .processes import LoggedProcess
from .screenshots import Image, Rect
from .waiting import wait_for

PROGRAMS = ("Xvfb", "xdotool", "import")


class Screen:
    """Xvfb on a display number it picks itself."""

    def __init__(self, size: str = "1280x800"):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        # Xvfb writes the number once it takes connections, or closes the pipe as it fails.
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.close()
            fail("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)

    def run(self, *args: str) -> str:
        """A command's output on this display (xdotool, xprop...)."""
        return processes.run(args, env=self.env).stdout.strip()

    def windows(self, name: str) -> List[int]:
        found = self.run("xdotool", "search", "--onlyvisible", "--name", "^" + name + "$")
        return [int(w) for w in found.split()]

    def window(self, name: str) -> Optional[int]:
        found = self.windows(name)
        return found[0] if found else None

    def geometry(self, window: int) -> Rect:
        lines = self.run("xdotool", "getwindowgeometry", str(window)).splitlines()
        if len(lines) < 3:
            return 0, 0, 0, 0  # the window is gone
        x, y = lines[1].split()[1].split(",")
        w, h = lines[2].split()[1].split("x")
        return int(x), int(y), int(w), int(h)

    def shot(self, path: Optional[str] = None) -> Image:
        """The whole screen; with a path, also written there as ImageMagick's import writes it."""
        if path:
            processes.run(["import", "-window", "root", path], env=self.env, check=True)
        return x11.screenshot(self.display)

    def key(self, window: int, chord: str, *options: str) -> None:
        """Focuses the window and sends it the chord, named as in keys.py."""
        self.run("xdotool", "windowfocus", "--sync", str(window))
        self.run("xdotool", "key", *options, xdotool_chord(chord))

    def close(self) -> None:
        processes.end(self.server)


class XvfbGame(LoggedProcess):
    """The game on a display of its own on Xvfb, its main window found and full size."""

    def __init__(self, path: str, wrapper: Sequence[str] = (), start_timeout: float = START_TIMEOUT,
                 env: Optional[Dict[str, str]] = None):
        self.screen = Screen()
        self.runtime: Optional[str] = None
        self.process = None  # type: ignore[assignment]
        try:
            self.runtime = tempfile.mkdtemp(prefix="kelmora-e2e-")
            self.start_logged([*wrapper, path], dict(self.screen.env, QT_QPA_PLATFORM="xcb",
                                                     XDG_RUNTIME_DIR=self.runtime, **(env or {})),
                              stdin=subprocess.DEVNULL)
            self.window: int = wait_for("the game window", lambda: self.screen.window(MAIN_TITLE),
                                        timeout=start_timeout, check=self.check_running)
            self.left, self.top, self.width, self.height = wait_for(
                "the window's full size", lambda: self._full_size(), timeout=start_timeout, check=self.check_running)
        except BaseException:
            self.stop()
            raise

    def _full_size(self) -> Optional[Rect]:
        rect = self.screen.geometry(self.window)
        return rect if rect[2] >= 1200 else None

    @property
    def view(self) -> Rect:
        return self.left, self.top, self.width, self.height

    @property
    def centre(self) -> Tuple[int, int]:
        return self.left + self.width // 2, self.top + self.height // 2

    def check_running(self) -> None:
        if self.process.poll() is not None:
            fail("the game ended with exit code %d: %s" % (self.process.returncode, self.log_tail()))

    def shot(self) -> Image:
        return self.screen.shot()

    def press(self, chord: str, window: Optional[int] = None) -> None:
        self.screen.key(window or self.window, chord)

    def dialog(self, title: str) -> int:
        return wait_for("the dialog " + title, lambda: self.screen.window(title), check=self.check_running)

    def wait_past_the_title(self) -> None:
        wait_past_the_title(self.shot, centre(self.view))

    def close_and_expect_clean_exit(self, timeout: float = 30.0) -> str:
        x11.send_close(self.screen.display, self.window)
        self.expect_exit(0, "its window's close", timeout)
        return self.log_tail()

    def stop(self) -> None:
        if self.process is not None:
            super().stop()
        self.screen.close()
        if self.runtime is not None:
            shutil.rmtree(self.runtime, ignore_errors=True)
