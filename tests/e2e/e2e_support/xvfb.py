"""A display of our own on Xvfb, and the game on it: keys with xdotool, windows found by
their titles, screenshots of the screen."""
import os
import select
import shutil
import subprocess
import tempfile
from typing import IO, Dict, List, Optional, Protocol, Sequence, Tuple

from . import processes, x11
from .game import FULL_MAZE, MAIN_TITLE, NEW_STAGE, RESULT_TITLE, START_TIMEOUT, centre, open_cells, wait_past_the_title
from .keys import xdotool_chord
from .outcome import fail
from .processes import LoggedProcess, changed
from .screenshots import Image, Rect
from .waiting import TimedOut, wait_for

PROGRAMS = ("Xvfb", "xdotool", "import")


class Screen:
    """Xvfb on a display number it picks itself."""

    # Two X servers that pick a number at the same moment now and then both take it: the
    # later one removes the lock it takes for a stale one, and one of them then loses its
    # socket ("could not connect to display"). A server that does not hold its number is
    # replaced by a new one.
    STARTS = 3
    # -noreset: by default the server resets when its last client goes, and refuses the
    # clients that connect meanwhile. The checks' own short clients (xdotool polling for the
    # window) come and go while the game starts, which then, under load, now and then could
    # not connect to its display.
    OPTIONS = ("-nolisten", "tcp", "-noreset")

    def __init__(self, size: str = "1280x800"):
        for _ in range(self.STARTS):
            number = self._start(size)
            if number is not None:
                self.display = ":" + number
                self.env = dict(os.environ, DISPLAY=self.display)
                return
        fail("Xvfb did not keep a display of its own in %d starts" % self.STARTS)

    def _start(self, size: str) -> Optional[str]:
        """The display number of a new Xvfb once it is the one server on it, else None."""
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", *self.OPTIONS],
            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        # Xvfb writes the number once it takes connections, or closes the pipe as it fails.
        with os.fdopen(read_end) as pipe:
            ready, _, _ = select.select([pipe], [], [], START_TIMEOUT)
            number = pipe.readline().strip() if ready else ""
        try:
            if number and wait_for("Xvfb to hold display :" + number, lambda: self._holds(number), timeout=10):
                return number
        except TimedOut:
            pass
        self.close()
        return None

    def _holds(self, number: str) -> bool:
        """Both of the display's sockets, the abstract one and the file, are this server's."""
        if self.server.poll() is not None:
            raise TimedOut("Xvfb ended")
        ours = set()
        for fd in os.listdir("/proc/%d/fd" % self.server.pid):
            try:
                ours.add(os.readlink("/proc/%d/fd/%s" % (self.server.pid, fd)))
            except OSError:
                pass
        paths = {"@/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number}
        listening = {}
        with open("/proc/net/unix") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if len(fields) == 8 and fields[7] in paths and fields[5] == "01":  # listening
                    listening.setdefault(fields[7], set()).add("socket:[%s]" % fields[6])
        return set(listening) == paths and all(inodes <= ours for inodes in listening.values())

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
            processes.output(["import", "-window", "root", path], env=self.env)
        return x11.screenshot(self.display)

    def key(self, window: int, chord: str, *options: str) -> None:
        """Focuses the window and sends it the chord, named as in keys.py."""
        self.run("xdotool", "windowfocus", "--sync", str(window))
        self.run("xdotool", "key", *options, xdotool_chord(chord))

    def close(self) -> None:
        processes.end(self.server)


class XvfbGame(LoggedProcess):
    """The game on a display of its own on Xvfb, its main window found and full size."""

    # A game that cannot connect to its new Xvfb ("could not connect to display"), which
    # the X server's reset made happen (Screen.OPTIONS), starts again on a new server.
    STARTS = 3
    LOST_DISPLAY = "could not connect to display"

    def __init__(self, path: str, args: Sequence[str] = (), wrapper: Sequence[str] = (),
                 start_timeout: float = START_TIMEOUT, env: Optional[Dict[str, Optional[str]]] = None,
                 stderr_pipe: bool = False):
        """Starts the game with its arguments, under the wrapper (valgrind, say), its
        environment the display's with env's changes (see processes.changed), its stderr
        the log, or with stderr_pipe a pipe whose read end is `stderr`, the caller's to read
        and close."""
        self.runtime: Optional[str] = None
        self.process = None  # type: ignore[assignment]
        self.stderr: Optional[IO[str]] = None
        self._stderr_at_end = ""
        for start in range(self.STARTS):
            self.screen = Screen()
            try:
                self.runtime = tempfile.mkdtemp(prefix="kelmora-e2e-")
                self._start([*wrapper, path, *args],
                            changed(dict(self.screen.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=self.runtime), env),
                            stderr_pipe)
                self.window: int = wait_for("the game window", lambda: self.screen.window(MAIN_TITLE),
                                            timeout=start_timeout, check=self._check_started)
                self.left, self.top, self.width, self.height = wait_for(
                    "the window's full size", lambda: self._full_size(), timeout=start_timeout,
                    check=self.check_running)
                return
            except _LostDisplay:
                self.stop()
                self.process = None  # type: ignore[assignment]
            except BaseException:
                self.stop()
                raise
        fail("the game could not connect to a new Xvfb in %d starts" % self.STARTS)

    def _start(self, args: Sequence[str], env: Dict[str, str], stderr_pipe: bool) -> None:
        """Starts the game, its stderr the log or a new pipe (each start its own, so that
        the reader sees only this game's messages)."""
        if not stderr_pipe:
            self.start_logged(args, env, stdin=subprocess.DEVNULL)
            return
        read_end, write_end = os.pipe()
        try:
            self.start_logged(args, env, stdin=subprocess.DEVNULL, stderr=write_end)
        finally:
            os.close(write_end)
        self.stderr = os.fdopen(read_end)
        self._stderr_at_end = ""

    def _check_started(self) -> None:
        if self.process.poll() is not None and self.LOST_DISPLAY in self.log_tail():
            raise _LostDisplay()
        self.check_running()

    def log_tail(self) -> str:
        """The last of the game's messages: with its stderr a pipe, once the game has ended,
        also what it left unread there (Qt's reason for ending the game as it starts)."""
        if self.stderr is not None and not self.stderr.closed and self.process.poll() is not None:
            self._stderr_at_end += _unread(self.stderr.fileno())
        return (super().log_tail() + "\n" + self._stderr_at_end[-2000:]).strip()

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
        if self.stderr is not None:
            self.stderr.close()
        self.screen.close()
        if self.runtime is not None:
            shutil.rmtree(self.runtime, ignore_errors=True)


def _unread(fd: int) -> str:
    """What a pipe holds now, without waiting for more: a program the game started may still
    hold its write end."""
    chunks = []
    while select.select([fd], [], [], 0)[0]:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks).decode(errors="replace")


class _LostDisplay(Exception):
    """The game could not connect to its new X server."""


class OnXvfb(Protocol):
    """The game on a display of its own, with or without a window manager: XvfbGame, Openbox."""

    screen: Screen

    @property
    def view(self) -> Rect: ...

    def shot(self) -> Image: ...

    def press(self, chord: str, window: Optional[int] = None) -> None: ...

    def dialog(self, title: str) -> int: ...


def play_one_stage(game: OnXvfb, timeout: float = 30.0) -> None:
    """S finishes the maze (pressed during the title, the first play tick takes it), Esc
    gives up the stage, and Return in the result dialog starts a new one. A stage that grows
    on its own takes about a minute to finish, so within 30 s only S finishes it."""
    at = centre(game.view)
    game.press("S")
    wait_for("S to finish the maze", lambda: open_cells(game.shot(), at) >= FULL_MAZE, timeout=timeout)
    game.press("Esc")
    game.press("Return", game.dialog(RESULT_TITLE))
    wait_for("the result dialog to close", lambda: not game.screen.windows(RESULT_TITLE), timeout=timeout)
    wait_for("a new stage", lambda: open_cells(game.shot(), at) < NEW_STAGE, timeout=timeout)
