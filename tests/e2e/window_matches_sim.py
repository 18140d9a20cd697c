#!/usr/bin/env python3
"""The real window shows what the simulator renders: a scripted game in the real main
window, with real key events, against kelmora-sim's frame for the same entropy, keys and
ticks, byte for byte.

Under Xvfb (the default): one screenshot at the end, at QT_SCALE_FACTOR 1, 1.5 and 2. On a
headless Wayland desktop (--desktop mutter, gnome-shell or kwin; see e2e_support/session.py):
the compositor scales its output by 1, 2 and 1.5 (mutter and gnome-shell with their
framebuffer scaling; KWin also by 1.25); the game pauses at several ticks, and each pause
is a screenshot of the whole output whose view area is compared, taken again until it
shows the frame or a deadline passes. The view draws on its own Wayland surface, and at
scale 1 once more through Qt's backing store (the way it takes where it cannot make that
surface). The keys go through the compositor's input. Where the compositor cannot tell
where the window is (plain mutter), the view is found in the screenshot by the
simulator's rows. One desktop session serves every case of its scale.

usage: window_matches_sim.py --scripted-window PROGRAM --sim KELMORA-SIM [--desktop xvfb|mutter|gnome-shell|kwin]
Needs Xvfb, xdotool and ImageMagick's import; or the desktop's programs, python3-dbus
and python3-gi. Without them it is skipped (exit 77), or fails when KELMORA_E2E_REQUIRED=1.
With KELMORA_E2E_KEEP=DIR, the Wayland screenshots are kept in DIR as PPM files."""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from typing import Iterator, List, NamedTuple, Optional, Sequence, Tuple

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import keys, processes, runner, session, xvfb  # noqa: E402
from e2e_support.game import MAIN_TITLE  # noqa: E402
from e2e_support.outcome import Unavailable, fail, require_programs, unavailable  # noqa: E402
from e2e_support.processes import LoggedProcess  # noqa: E402
from e2e_support.screenshots import Box, Image, difference, find_frame, rows_in_place  # noqa: E402
from e2e_support.session import Desktop  # noqa: E402
from e2e_support.waiting import TimedOut, wait_for  # noqa: E402

TICKS = 140
# (tick, key): a move pressed in the title phase, zoom changes both ways (so the strips no
# cell covers are drawn after another zoom), S, modes.
SCRIPT = [(5, "Right"), (45, "2"), (50, "S"), (60, "W"), (70, "3"), (80, "Down"), (90, "N"), (100, "1"),
          (110, "2"), (125, "F")]
SIM_KEYS = [arg for tick, name in SCRIPT for arg in ("--key", "%d:%s" % (tick, name))]
PAUSES = [41, 48, 55, 72, 96, 112, 140]
OWN, BACKING_STORE = "own surface", "backing store"
SHOWN_TIMEOUT = 10.0  # seconds for a paused window to show its tick on the screen


class Case(NamedTuple):
    scale: float
    width: int  # the window's size in Qt's (logical) pixels
    height: int
    way: str  # how the view draws: its own surface or Qt's backing store (Wayland only)


#         scale   width height  way
X11_CASES = [
    Case("1",     641,  481,    OWN),  # type: ignore[arg-type]
    Case("1.5",   402,  302,    OWN),  # type: ignore[arg-type]
    Case("2",     321,  241,    OWN),  # type: ignore[arg-type]
]
# Whole scales on every desktop.
WAYLAND_CASES = [
    Case(1,       641,  481,    OWN),
    Case(1,       641,  481,    BACKING_STORE),
    Case(2,       321,  241,    OWN),
]
# Logical sizes whose device sizes are whole: mutter scales a surface to its logical size times
# the scale, fractions of a device pixel and all. It places it so too: at 1.25 a window whose
# logical position is not a multiple of 4 lies between device pixels, where its rows or
# columns blend (one in three of them with this window's place), so mutter is held to 1.5.
AT_1_25 = Case(1.25, 512, 384, OWN)
AT_1_5 = Case(1.5, 428, 322, OWN)
FRACTIONAL_CASES = {"kwin": [AT_1_25, AT_1_5], "mutter": [AT_1_5], "gnome-shell": [AT_1_5]}


def cases_for(desktop: str) -> List[Case]:
    if desktop == "xvfb":
        return X11_CASES
    return WAYLAND_CASES + FRACTIONAL_CASES[desktop]


def pytest_generate_tests(metafunc: pytest.Metafunc) -> None:
    desktop = metafunc.config.getoption("desktop")
    cases = cases_for(desktop)
    ids = ["%s-scale-%s" % (desktop, c.scale) + ("" if desktop == "xvfb" else "-" + c.way.replace(" ", "-"))
           for c in cases]
    metafunc.parametrize("case", cases, ids=ids)


@pytest.fixture(scope="module")
def work() -> Iterator[str]:
    path = tempfile.mkdtemp(prefix="kelmora-match-")
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def sim_frame(sim: str, work: str, ticks: int, device: str, scale: float) -> Image:
    frame = os.path.join(work, "sim-%s-%d.ppm" % (scale, ticks))
    processes.output([sim, "--ticks", str(ticks), *SIM_KEYS, "--render", device, "--scale", str(scale),
                      "--frame-out", frame])
    return Image.read(frame)


@pytest.fixture(scope="module")
def sessions(request: pytest.FixtureRequest) -> Iterator[session.Sessions]:
    kind = request.config.getoption("desktop")
    if kind == "xvfb":
        require_programs(*xvfb.PROGRAMS)
    else:
        missing = session.missing_python_modules()
        if missing:
            unavailable("not installed: " + missing)
    opened = session.Sessions(kind)
    try:
        yield opened
    finally:
        opened.close()


@pytest.fixture(scope="module")
def screen(request: pytest.FixtureRequest) -> Iterator[xvfb.Screen]:
    require_programs(*xvfb.PROGRAMS)
    started = xvfb.Screen()
    try:
        yield started
    finally:
        started.close()


def test_window_matches_sim(case: Case, request: pytest.FixtureRequest, scripted_window: str, sim: str,
                            work: str) -> None:
    if request.config.getoption("desktop") == "xvfb":
        x11_case(request.getfixturevalue("screen"), scripted_window, sim, work, case)
    else:
        wayland_case(request.getfixturevalue("sessions").at(case.scale), scripted_window, sim, work, case)


def x11_case(screen: xvfb.Screen, window_program: str, sim: str, work: str, case: Case) -> None:
    shot = os.path.join(work, "window-%s.ppm" % case.scale)
    env = dict(screen.env, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(case.scale), XDG_RUNTIME_DIR=work)
    script = ["%d:%s" % (tick, keys.KEYS[name].keysym) for tick, name in SCRIPT]
    run = processes.run([window_program, str(case.width), str(case.height), str(TICKS), shot, *script], env=env,
                        timeout=120)
    if run.returncode != 0:
        fail("scale %s: the window run failed: %s" % (case.scale, run.stderr.strip()))
    device = run.stdout.strip().splitlines()[-1]
    differs = difference(Image.read(shot), sim_frame(sim, work, TICKS, device, case.scale))
    if differs:
        fail("scale %s: %s" % (case.scale, differs))
    print("scale %s: %s device pixels, identical" % (case.scale, device))


class ScriptedWindow(LoggedProcess):
    """kelmora-scripted-window in its paused mode, on a desktop: its lines as they come."""

    ANSWER_TIMEOUT = 120.0  # seconds for the window's next line, under load

    def __init__(self, program: str, desktop: Desktop, case: Case, work: str):
        script = ["%d:%s" % (tick, name) for tick, name in SCRIPT]
        options = ["--backing-store"] if case.way == BACKING_STORE else []
        self.start_logged([program, *options, "--pause", ",".join(map(str, PAUSES)), str(case.width),
                           str(case.height), str(TICKS), *script],
                          desktop.client_env(), work=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines: "queue.Queue[Optional[List[str]]]" = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self) -> None:
        assert self.process.stdout is not None
        for line in self.process.stdout:
            self.lines.put(line.split())
        self.lines.put(None)

    def next(self) -> Optional[List[str]]:
        """The window's next line as words; None at its end."""
        try:
            return self.lines.get(timeout=self.ANSWER_TIMEOUT)
        except queue.Empty:
            fail("no word from the window in %.0f s: %s" % (self.ANSWER_TIMEOUT, self.log_tail()))

    def answer(self) -> None:
        assert self.process.stdin is not None
        self.process.stdin.write("go\n")
        self.process.stdin.flush()


def told_view(desktop: Desktop, shot: Image, expected: Image) -> Tuple[Optional[Tuple[int, int]], Optional[Box]]:
    """(x, y) of the view where the compositor tells it: KWin's surface is the view, KWin
    drawing the title bar; at a fractional scale, where the rectangle told is rounded from
    logical pixels, the nearby place where the most of the simulator's rows are. Else None,
    and the window's frame as a box to look in (on gnome-shell, where the frame holds Qt's
    own title bar), or None."""
    windows = desktop.windows()
    if windows is None:
        return None, None
    found = [rect for title, rect, _ in windows if title == MAIN_TITLE]
    if not found:
        return None, None
    x, y, width, height = found[-1]
    if abs(width - expected.width) <= 1 and abs(height - expected.height) <= 1:
        if desktop.scale == int(desktop.scale):
            return (x, y), None
        return max(((x + dx, y + dy) for dx in range(-2, 3) for dy in range(-2, 3)),
                   key=lambda at: rows_in_place(shot, expected, *at)), None
    return None, (x, y, x + width, y + height)


Position = Tuple[int, int]


class Pause(NamedTuple):
    tick: int
    shot: Image
    expected: Image  # the simulator's frame
    at: Optional[Position]  # the view's top-left corner in the screenshot
    how: str  # how the view was found
    differs: Optional[str]


def locate_view(desktop: Desktop, shot: Image, expected: Image,
                found: Optional[Position]) -> Tuple[Optional[Position], str]:
    """Where the view is in the screenshot and how that is known: told by the compositor,
    found by the simulator's rows, or where they were found in an earlier screenshot (the
    window does not move between them)."""
    told, box = told_view(desktop, shot, expected)
    if told:
        return told, "told by %s" % desktop.name
    located = find_frame(shot, expected, box)
    if located:
        return (located[0], located[1]), "found by its rows"
    return found, "found by its rows earlier"


def paused_view(desktop: Desktop, tick: int, expected: Image, found: Optional[Position]) -> Pause:
    """Screenshots of the paused window until its view shows the expected frame or the
    deadline passes; the last of them."""
    last: List[Pause] = []

    def shows_the_frame() -> bool:
        shot = desktop.shot()
        at, how = locate_view(desktop, shot, expected, found)
        if at is None:
            differs: Optional[str] = "the view is nowhere in the screenshot: no row of the simulator's frame is"
        elif at[0] < 0 or at[1] < 0 or at[0] + expected.width > shot.width or at[1] + expected.height > shot.height:
            differs = "the view at (%d, %d) is not wholly on the output" % at
        else:
            differs = difference(shot.crop(at[0], at[1], expected.width, expected.height), expected)
        last[:] = [Pause(tick, shot, expected, at, how, differs)]
        return differs is None
    try:
        wait_for("the paused window to show the simulator's frame", shows_the_frame, timeout=SHOWN_TIMEOUT,
                 interval=0.1)
    except TimedOut:
        pass
    return last[0]


def wayland_case(desktop: Desktop, window_program: str, sim: str, work: str, case: Case) -> None:
    """The screenshots of one scripted game, each against the simulator's frame."""
    label = "%s scale %s, %s" % (desktop.name, case.scale, case.way)
    started = time.monotonic()
    pauses: List[Pause] = []
    found: Optional[Position] = None
    window = ScriptedWindow(window_program, desktop, case, work)
    try:
        line = window.next()
        if not line or line[0] != "shown":
            fail("%s: the window did not show: %s %s" % (label, line, window.log_tail()))
        window.answer()
        while True:
            line = window.next()
            if line is None:
                break
            if line[0] == "key":
                desktop.press(line[2])
            elif line[0] == "ready":
                tick = int(line[1])
                expected = sim_frame(sim, work, tick, line[2], case.scale)
                pause = paused_view(desktop, tick, expected, found)
                if pause.how == "found by its rows" and not pause.differs:
                    found = pause.at
                pauses.append(pause)
                print("%s tick %d: view %dx%d at %s, %s: %s" % (label, tick, expected.width, expected.height,
                                                               pause.at, pause.how, pause.differs or "identical"))
                window.answer()
        window.expect_exit(0, "the scripted game")
    except Unavailable as error:
        fail("%s: %s\n%s" % (label, error, desktop.log_tail()))
    finally:
        window.stop()
    keep_screenshots(desktop, case, pauses)
    if len(pauses) != len(PAUSES):
        fail("%s: %d screenshots of %d" % (label, len(pauses), len(PAUSES)))
    print("%s: %d screenshots, %d identical, %.1f s" % (label, len(pauses), sum(1 for p in pauses if not p.differs),
                                                       time.monotonic() - started))
    failures = ["tick %d: %s" % (p.tick, p.differs) for p in pauses if p.differs]
    if failures:
        fail("%s: the window does not show the simulator's frame:\n%s\n%s"
             % (label, "\n".join(failures), keep_mismatches(desktop, case, pauses)))


def keep_mismatches(desktop: Desktop, case: Case, pauses: Sequence[Pause]) -> str:
    """Writes the screenshots that differ and the simulator's frames beside them to a new
    directory, which is kept; says where."""
    kept = tempfile.mkdtemp(prefix="kelmora-mismatch-")
    for pause in (p for p in pauses if p.differs):
        name = "%s-%s-%s-%d" % (desktop.name, case.scale, case.way.replace(" ", "-"), pause.tick)
        for suffix, image in (("screenshot", pause.shot), ("simulator", pause.expected)):
            with open(os.path.join(kept, "%s-%s.ppm" % (name, suffix)), "wb") as f:
                f.write(image.ppm())
    return "the screenshots and the simulator's frames are kept in " + kept


def keep_screenshots(desktop: Desktop, case: Case, pauses: Sequence[Pause]) -> None:
    keep = os.environ.get("KELMORA_E2E_KEEP")
    if keep:
        for pause in pauses:
            name = "%s-%s-%s-%d.ppm" % (desktop.name, case.scale, case.way.replace(" ", "-"), pause.tick)
            with open(os.path.join(keep, name), "wb") as f:
                f.write(pause.shot.ppm())


if __name__ == "__main__":
    sys.exit(runner.main(__file__, sys.argv[1:]))
