"""Xvfb with the openbox window manager on it, and the game under it: the window
manager's frames, stacking, focus and close, read and asked through EWMH properties and
client messages."""
import os
import shutil
import subprocess
import tempfile
import time
from typing import Dict, List, Optional, Sequence, Tuple

from . import x11
from .game import MAIN_TITLE, START_TIMEOUT, centre, wait_past_the_title
from .outcome import fail, unavailable
from .processes import LoggedProcess, changed, kill
from .screenshots import Image, Rect
from .waiting import TimedOut, wait_for
from .xvfb import Screen

PROGRAMS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import")


class Openbox(LoggedProcess):
    """Xvfb with openbox on it, and the game."""

    # openbox now and then fails to open a display that Xvfb has just announced ("Failed
    # to open the display from the DISPLAY environment variable", 2 starts in 100 with four
    # at once): a start that fails is tried again on a new server.
    STARTS = 3

    def __init__(self, game: str, args: Sequence[str] = (), size: str = "1280x800",
                 env: Optional[Dict[str, Optional[str]]] = None, cwd: Optional[str] = None,
                 start_timeout: float = START_TIMEOUT):
        """Starts the game (or a command that starts it, such as `tools/dev run`) with its
        arguments, in cwd, its environment the desktop's with env's changes (see
        processes.changed); its window must show within start_timeout seconds."""
        self.process = None  # type: ignore[assignment]
        self.wm: Optional[subprocess.Popen] = None
        self.start_window_manager(size)
        try:
            runtime = os.path.join(self.home, "runtime")
            os.mkdir(runtime, 0o700)
            self.start_logged([game, *args], changed(dict(self.base, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime),
                                                     env), work=self.home, stdin=subprocess.DEVNULL, cwd=cwd)
            self.window: int = wait_for("the game window", lambda: self.screen.window(MAIN_TITLE),
                                        timeout=start_timeout, check=self.check_running)
            wait_for("the window's frame", lambda: self.frame_extents(self.window), check=self.check_running)
        except BaseException:
            self.stop()
            raise

    # How long a window of the harness's own waits to be framed before it asks to be
    # mapped again.
    MAP_AGAIN = 2.0

    def start_window_manager(self, size: str) -> None:
        """Xvfb with openbox on it, ready: it has set _NET_SUPPORTING_WM_CHECK and frames
        a window mapped after that."""
        failures = []
        for _ in range(self.STARTS):
            self.screen = Screen(size)
            self.home = tempfile.mkdtemp(prefix="kelmora-openbox-")
            # An X11 desktop: no Wayland display of the machine's own session.
            self.base = changed(self.screen.env, {"HOME": self.home, "XDG_CONFIG_HOME": self.home,
                                                  "WAYLAND_DISPLAY": None})
            self.wm_log = tempfile.TemporaryFile("w+", dir=self.home)
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.base, stdout=self.wm_log,
                                       stderr=subprocess.STDOUT)
            try:
                wait_for("openbox", self.window_manager_ready, check=self._window_manager_running)
                self.wait_until_windows_are_managed()
                return
            except (TimedOut, ChildProcessError):
                pass
            kill(self.wm)
            self.wm_log.seek(0)
            failures.append(self.wm_log.read().strip() or "exit code %s" % self.wm.returncode)
            self.stop()
        unavailable("openbox did not start in %d tries: %s" % (self.STARTS, "; ".join(failures)))

    def wait_until_windows_are_managed(self) -> None:
        """openbox sets _NET_SUPPORTING_WM_CHECK before its start is over, and under load
        it leaves a window mapped in that time unmanaged (unmapped, no WM_STATE) for good:
        64 of 100 windows mapped right after the check on two busy cores, and now and then
        the game's, which then never showed. A window of the harness's own goes first,
        mapped again until openbox frames it."""
        with x11.Connection(self.screen.display) as connection:
            probe = connection.create_window()
            mapped_at = -self.MAP_AGAIN

            def framed() -> bool:
                nonlocal mapped_at
                if time.monotonic() - mapped_at >= self.MAP_AGAIN:
                    connection.map_window(probe)  # a new MapRequest while still unmapped
                    mapped_at = time.monotonic()
                return self.frame_extents(probe) is not None

            wait_for("openbox to frame a window", framed, check=self._window_manager_running)
            connection.destroy_window(probe)

    def _window_manager_running(self) -> None:
        if self.wm is not None and self.wm.poll() is not None:
            raise ChildProcessError("openbox ended")

    def window_manager_ready(self) -> bool:
        return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.root_property("_NET_SUPPORTING_WM_CHECK")

    def check_running(self) -> None:
        if self.process.poll() is not None:
            fail("the game ended with exit code %d: %s" % (self.process.returncode, self.log_tail()))

    def window_property(self, window: int, name: str) -> str:
        return self.screen.run("xprop", "-id", str(window), name)

    def root_property(self, name: str) -> str:
        return self.screen.run("xprop", "-root", name)

    def frame_extents(self, window: int) -> Optional[Tuple[int, ...]]:
        """left, right, top, bottom, once the window manager has framed the window."""
        text = self.window_property(window, "_NET_FRAME_EXTENTS")
        return tuple(int(v) for v in text.split("=")[1].split(",")) if "=" in text else None

    def client_rect(self, window: int) -> Rect:
        lines = self.screen.run("xwininfo", "-id", str(window)).splitlines()
        value = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in lines if ":" in line}
        return (int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"]),
                int(value["Width"]), int(value["Height"]))

    def frame_rect(self, window: int) -> Rect:
        extents = self.frame_extents(window)
        if extents is None:
            fail("the window %d has no frame" % window)
        left, right, top, bottom = extents
        x, y, w, h = self.client_rect(window)
        return x - left, y - top, w + left + right, h + top + bottom

    @property
    def view(self) -> Rect:
        return self.client_rect(self.window)

    def shot(self) -> Image:
        return self.screen.shot()

    def press(self, chord: str, window: Optional[int] = None) -> None:
        """Every event at once (xdotool's --delay 0): a quick chord."""
        self.screen.key(window or self.window, chord, "--delay", "0")

    def dialog(self, title: str) -> int:
        return wait_for("the dialog " + title, lambda: self.screen.window(title), check=self.check_running)

    def wait_past_the_title(self) -> None:
        wait_past_the_title(self.shot, centre(self.view))

    def stacking(self) -> List[int]:
        text = self.root_property("_NET_CLIENT_LIST_STACKING")
        return [int(w, 16) for w in text.split("#")[1].split(",")] if "#" in text else []

    def active(self) -> Optional[int]:
        text = self.root_property("_NET_ACTIVE_WINDOW")
        return int(text.split("#")[1].split(",")[0], 16) if "#" in text else None

    def close_by_window_manager(self) -> None:
        """Asks openbox to close the main window, as its close box does: openbox sends the
        window WM_DELETE_WINDOW."""
        # No timestamp; the request comes from a pager or the user (2).
        x11.send_client_message(self.screen.display, self.window, "_NET_CLOSE_WINDOW", [0, 2], to_root=True)

    def close_and_expect_clean_exit(self) -> None:
        self.close_by_window_manager()
        self.expect_exit(0, "the window manager's close")

    def stop(self) -> None:
        if self.process is not None:
            super().stop()
        if self.wm is not None:
            kill(self.wm)
            self.wm_log.close()
            self.wm = None
        self.screen.close()
        shutil.rmtree(self.home, ignore_errors=True)
