"""kelmora-scripted-window in its served form (see scripted_window.cpp): the real main
window with fixed entropy, ticked, keyed, resized and restated by commands on its stdin,
and the simulator's frames for the ticks and keys it had, each made once."""
import os
import queue
import subprocess
import threading
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import processes
from .outcome import fail
from .processes import LoggedProcess
from .screenshots import Image, Rect

ANSWER_TIMEOUT = 120.0  # seconds for the window's answer to a command, under load


class Where(NamedTuple):
    """The window as the program sees it, from its answer to "where"."""
    tick: int
    exposed: bool
    view: Rect  # the view in the window's surface, logical pixels (below Qt's title bar, where it draws one)
    ratio: float  # Qt's device pixel ratio
    device: Tuple[int, int]  # the frame last shown, device pixels
    own: bool  # on the view's own Wayland surface, else through Qt's backing store


class ServedWindow(LoggedProcess):
    """The program with its lines as they come; press(name) presses a key through the
    compositor when the window asks for one."""

    def __init__(self, program: str, env: Dict[str, str], work: str, width: int, height: int,
                 press: Callable[[str], None], backing_store: bool = False):
        self.press_key = press
        self.keys: List[Tuple[int, str]] = []  # (tick, name) as kelmora-sim takes them
        self.start_logged([program, *(["--backing-store"] if backing_store else []), "--serve", str(width),
                           str(height)], env, work=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines: "queue.Queue[Optional[str]]" = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self._line() != "shown":
            fail("the window did not show: %s" % self.log_tail())

    def _read(self) -> None:
        assert self.process.stdout is not None
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def _line(self) -> str:
        try:
            line = self.lines.get(timeout=ANSWER_TIMEOUT)
        except queue.Empty:
            fail("no word from the window in %.0f s: %s" % (ANSWER_TIMEOUT, self.log_tail()))
        if line is None:
            fail("the window ended (exit code %s): %s" % (self.process.wait(), self.log_tail()))
        return line

    def command(self, line: str) -> List[str]:
        """Sends the command; its answer as words, after any key the window asked for."""
        assert self.process.stdin is not None
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            fail("the window ended (exit code %s) before %r: %s" % (self.process.wait(), line, self.log_tail()))
        while True:
            words = self._line().split()
            if words[:1] == ["press"]:
                self.press_key(words[1])
            else:
                return words

    def ticks(self, count: int) -> int:
        return int(self.command("ticks %d" % count)[1])

    def key(self, name: str, through_compositor: bool = False) -> None:
        """A key read before the next tick: from Qt itself, or pressed through the compositor."""
        tick = int(self.command("%s %s" % ("press" if through_compositor else "key", name))[1])
        self.keys.append((tick + 1, name))

    def size(self, width: int, height: int) -> None:
        self.command("size %d %d" % (width, height))

    def state(self, state: str) -> None:
        self.command("state " + state)

    def mark(self, text: str) -> None:
        self.command("mark " + text)

    def where(self) -> Where:
        words = self.command("where")
        if words[0] != "at":
            fail("the window answered %r to where" % " ".join(words))
        tick, exposed, x, y, width, height = map(int, words[1:7])
        return Where(tick, exposed == 1, (x, y, width, height), float(words[7]), (int(words[8]), int(words[9])),
                     words[10] == "own")

    def close(self) -> None:
        """Ends the program through the end of its stdin; exit code 0 expected."""
        assert self.process.stdin is not None
        self.process.stdin.close()
        self.expect_exit(0, "the end of its commands")


class SimFrames:
    """kelmora-sim's frames, each made once: the same ticks and keys at a device size and scale."""

    def __init__(self, sim: str, work: str):
        self.sim, self.work = sim, work
        self.made: Dict[Tuple[int, Tuple[Tuple[int, str], ...], Tuple[int, int], float], Image] = {}

    def frame(self, ticks: int, keys: Sequence[Tuple[int, str]], device: Tuple[int, int], scale: float) -> Image:
        key = (ticks, tuple(keys), device, scale)
        if key not in self.made:
            path = os.path.join(self.work, "sim-%d.ppm" % len(self.made))
            processes.output([self.sim, "--ticks", str(ticks), *[a for t, n in keys for a in ("--key", "%d:%s" % (t, n))],
                              "--render", "%dx%d" % device, "--scale", str(scale), "--frame-out", path])
            self.made[key] = Image.read(path)
            os.remove(path)
        return self.made[key]
