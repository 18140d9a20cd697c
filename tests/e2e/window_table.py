#!/usr/bin/env python3
"""The real window shows the simulator's frame at the sizes, scales, positions and states a
user reaches: a table on a headless sway, KWin or gnome-shell with two outputs (see e2e_support/table.py), one
session and one game (kelmora-scripted-window --serve), which is ticked, keyed, resized,
moved and restated between the cases:

- every size of SIZES at every scale its output has room for, each at the next of
  POSITIONS, so that every scale meets every position;
- then the window states of STATES, one after another at 1.25: maximised, restored,
  fullscreen and back, resized by the corner, moved to the other output at another scale
  and back, the output's scale changed under it, and the other output unplugged under it
  and plugged again (where the desktop can: KWin, and sway from 1.10);
- a minimised window (on sway: in the scratchpad) sends nothing: no
  wl_surface.commit in WAYLAND_DEBUG's log over two seconds of ticks, and the picture
  exact at once after it is restored;
- a second game with every memfd_create failing (--no-memfd, the preloaded shim): one line
  on stderr, and Qt's painting shows the frame.

In each case, once the game has ticked, the output is shot until it shows the frame or 10 s
pass: the view's frame equals the simulator's for the device size the game says it shows
(0 off-palette pixels, every pixel the same), the rest of the view (the last logical rows
and columns, which at a fraction no surface of whole device pixels covers) is black, and
around the view no colour of the maze but black shows, so its surface does not reach past
it. The view is looked for where the compositor tells the window is, at a fractional scale
within 2 pixels. The simulator runs once for each frame.

On gnome-shell (e2e_support/gnome_shell.py) three of the sizes run at each scale, and no
output is unplugged; where mutter 43, which tells no fraction, places the view between
device pixels, the screenshot must be the frame as mutter's bilinear filter shows it
there (table.judge_resampled).

usage: window_table.py --scripted-window PROGRAM --sim KELMORA-SIM [--no-memfd SHIM]
       [--desktop sway|kwin|gnome-shell] [--reduced]
--reduced runs the sizes at scales 1 and 1.25 only, and the first two states (the
sanitized build: the same code runs at every scale and state). Needs sway, swaymsg and
grim; or kwin_wayland, Xvfb, xwininfo and xdotool; or gnome-shell, PipeWire and
python3-numpy; without them it is skipped (exit 77), or fails when KELMORA_E2E_REQUIRED=1.
With KELMORA_E2E_KEEP=DIR, the screenshots are kept in DIR as PPM files, and the game's
log (WAYLAND_DEBUG's requests and events) there too."""
import os
import shutil
import sys
import tempfile
from typing import Dict, Iterator, List, Optional, Tuple

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import runner, table  # noqa: E402
from e2e_support.game import MAIN_TITLE  # noqa: E402
from e2e_support.outcome import fail  # noqa: E402
from e2e_support.served_window import ServedWindow, SimFrames  # noqa: E402
from e2e_support.table import Judged, TableDesktop  # noqa: E402
from e2e_support.waiting import TimedOut, wait_for  # noqa: E402

# Window sizes in logical pixels, odd and even, small and large: the view at 1144 x 609 (a
# window restored on GNOME 48 at 1.5), 1001 x 613 and 777 x 333, 1536 x 832 (maximised on
# a 1920 x 1080 screen at 1.25, under GNOME's top bar).
SIZES = [(1144, 609), (1001, 613), (1536, 832), (777, 333), (641, 481), (320, 241)]
SCALES = [1, 1.25, 1.5, 2, 3]
REDUCED_SCALES = [1, 1.25]
REDUCED_STATES = 2  # the first of STATES that --reduced runs
# Where the window's frame goes, logical pixels on its output: x and y take every value
# modulo 4 (a logical pixel at 1.25 is 5/4 device pixels), so each scale meets each.
POSITIONS = [(64, 48), (101, 77), (130, 51), (67, 106)]
ROOM = (140, 140)  # beyond a position and the view: the largest position and decorations
TICKS_A_CASE = 3  # ticks after each change, before the screenshots
SHOWN_TIMEOUT = 10.0  # seconds for the window to show its frame on the screen

# The window states, one after another from the first. The window starts them on the main
# output at STATES_SCALE, normal, at STATES_SIZE and the second position.
STATES_SIZE = (1001, 613)
STATES_SCALE = 1.25
STATES = [
    # what is done    label
    ("maximized",    "maximised"),
    ("normal",       "restored"),
    ("fullscreen",   "fullscreen"),
    ("normal",       "back from fullscreen"),
    ("corner",       "resized by the corner"),
    ("other output", "on the other output"),
    ("main output",  "back on the main output"),
    ("scale",        "the output's scale changed"),
    ("unplugged",    "the other output unplugged with the window on it"),
    ("plugged",      "the other output plugged again"),
]
CORNER_SIZE = (1143, 611)  # where the drag of the corner ends, the window's frame
OTHER_SIZE = (320, 200)  # the frame on the other output, whose logical size is 426 x 266
CHANGED_SCALE = 1.5
MINIMISED_TICKS = 100  # two seconds of play while minimised
NO_MEMFD_SIZE = (641, 481)
# Qt's backing store draws at a whole scale (Qt 6.4 rounds a fraction up and the compositor
# resamples), so the fallback is held to one.
NO_MEMFD_SCALE = 2
NO_MEMFD_MESSAGE = "kelmora: no shared memory for a "


# What the table still finds wrong on each desktop or release of one: the case is run and
# reported, and expected to fail; where it passes (on Debian 13 sway's does), it passes.
KNOWN_FAULTS = {
    "sway": {
        # case                    what the screenshot shows
        "minimised":           "Debian 12: one wl_surface.commit of the view's subsurface, the first tick's after the "
                               "move to the scratchpad, with the last shown frame's callback in hand: sway 1.7 tells "
                               "the window nothing of the move (no leave, no configure; Qt keeps it exposed), and "
                               "sends no callback for that commit, so nothing follows it",
    },
    "kwin": {
        "scale-1.5":           "Debian 13 (KWin 6): at a logical position that falls between device pixels (the "
                               "frame at (67, 106), the content at (73, 142): x 109.5) KWin draws the view's buffer "
                               "one device column wider than it is (1001 x 613 and 320 x 241 there): from its "
                               "middle column on (763 of 1500 for 1001 x 613) the picture is one column to the "
                               "right, and the maze's colours show beside the view; the compositor's, as the game "
                               "cannot know where its window lies",
        "the-other-output-plugged-again": "Debian 13 (KWin 6): the window stays where KWin put it when the output "
                               "went, the frame at (67, 106) at 1.5, between device pixels (see scale-1.5): from "
                               "column 231 of 459 on the picture is one column to the right; "
                               "Debian 12, now and then: back on the other output the view is 320 x 241, the size "
                               "of the scale-3 cases, too tall for it (723 device rows from row 201 of 801)",
        "minimised":           "Debian 12: one wl_surface.commit of the view's subsurface while minimised, the "
                               "first tick's, with the last shown frame's callback in hand: KWin 5.27 tells the "
                               "window only that it lost the focus (no leave; Qt keeps it exposed); Debian 13: "
                               "none, but the window is restored between device pixels at 1.5 (see "
                               "the-other-output-plugged-again)",
    },
    "gnome-shell 43": {
        "back-from-fullscreen": "Debian 12 on two busy cores, now and then (1 of 4 runs, later 1 of 4 more): back "
                                "from fullscreen mutter leaves the window at the maximised size (2298 x 1231) "
                                "but at its normal place, across both monitors, and tells the view's surface it "
                                "is on both; the game draws at the larger scale of the two (2, the frame 4596 x "
                                "2462), as it does wherever a window spans outputs, and the main monitor at 1.25 "
                                "shows that resampled",
        "no-shared-memory": "Debian 12 (mutter 43): the window shown at scale 1, then the main output set to 2 "
                            "(Qt's ratio 2, the game's frame 1282 x 962 for the 641 x 481 view): the screen shows "
                            "the frame at half its size, 641 x 481, stretched to twice by mutter's filter",
    },
}


def known_faults(config: pytest.Config) -> Dict[str, str]:
    """The desktop's known faults, and its release's (as table.release names it)."""
    kind = config.getoption("desktop")
    return {**KNOWN_FAULTS.get(kind, {}), **KNOWN_FAULTS.get(table.release(kind), {})}


def with_known_faults(faults: Dict[str, str], ids: List[str], values: List[object]) -> List[object]:
    return [pytest.param(v, id=i, marks=[pytest.mark.xfail(reason=faults[i])] if i in faults else [])
            for i, v in zip(ids, values)]


def expect_known_fault(request: pytest.FixtureRequest, case: str) -> None:
    """Marks the running case as expected to fail where it is a known fault of the desktop."""
    faults = known_faults(request.config)
    if case in faults:
        request.applymarker(pytest.mark.xfail(reason=faults[case]))


def pytest_generate_tests(metafunc: pytest.Metafunc) -> None:
    config = metafunc.config
    reduced = config.getoption("reduced")
    if "scale" in metafunc.fixturenames:
        scales = REDUCED_SCALES if reduced else SCALES
        metafunc.parametrize("scale", with_known_faults(known_faults(metafunc.config), ["scale-%s" % s for s in scales],
                                                        list(scales)))
    if "state" in metafunc.fixturenames:
        states = (STATES[:REDUCED_STATES] if reduced else
                  STATES if table.unplugs(metafunc.config.getoption("desktop")) else STATES[:-2])
        metafunc.parametrize("state", with_known_faults(known_faults(metafunc.config),
                                                        [label.replace(" ", "-") for _, label in states], list(states)))


@pytest.fixture(scope="module")
def work() -> Iterator[str]:
    path = tempfile.mkdtemp(prefix="kelmora-table-")
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


class Table:
    """The desktop, the game in its window, and where the table has put it."""

    def __init__(self, desktop: TableDesktop, window: ServedWindow, sims: SimFrames):
        self.desktop, self.window, self.sims = desktop, window, sims
        self.output = desktop.main  # the output the window is on
        self.scales = {desktop.main: 1.0, desktop.other: desktop.other_scale}
        self.failures: List[str] = []

    def set_scale(self, output: str, scale: float) -> None:
        self.desktop.set_scale(output, scale)
        self.scales[output] = scale

    def show_case(self, label: str, ticks: int = TICKS_A_CASE, size: Optional[Tuple[int, int]] = None,
                  leaving: Optional[Tuple[int, int]] = None) -> Judged:
        """After the change the label names: ticks (once the view has the size, or no longer
        the one it is leaving, where given), then screenshots of the window's output until it
        shows the frame or the time is up; the last judgement, printed, and kept as a failure
        unless the window showed the frame."""
        settle(self, size, leaving)
        if ticks:
            self.window.ticks(ticks)
        judged = shown(self)
        line = "%s %s: %s" % (self.desktop.name, label, judged.summary())
        print(line)
        if judged.differs:
            self.failures.append(line + "\n    " + judged.differs + "\n    " + keep_mismatch(self, label, judged))
        keep_screenshot(self, label, judged)
        return judged

    def expect_no_failures(self) -> None:
        failures, self.failures = self.failures, []
        if failures:
            fail("the window does not show the simulator's frame:\n" + "\n".join(failures))


def settle(table_: Table, size: Optional[Tuple[int, int]], leaving: Optional[Tuple[int, int]] = None) -> None:
    """Waits for the window to stop changing (and to have the size, or no longer the one
    it is leaving, if given): its own view and what the compositor tells of it the same
    for 0.3 s."""
    def still() -> Optional[Tuple[object, ...]]:
        where = table_.window.where()
        if (not where.exposed or (size is not None and where.view[2:] != size) or
                (leaving is not None and where.view[2:] == leaving)):
            return None
        return where.view, where.device, table_.desktop.content(MAIN_TITLE)
    try:
        wait_for("the window to settle", still, timeout=SHOWN_TIMEOUT, steady=0.3)
    except TimedOut:
        pass  # the screenshots say what is wrong


def shown(table_: Table) -> Judged:
    """Screenshots until one shows the frame, or the deadline; the judgement of the last."""
    last: List[Judged] = []

    def shows_the_frame() -> bool:
        where = table_.window.where()
        placed = table_.desktop.content(MAIN_TITLE)
        output = placed[0] if placed else table_.output
        scale = table_.scales[output]
        expected = table_.sims.frame(where.tick, table_.window.keys, where.device, scale)
        origin = None  # the view's top-left corner, device pixels of the output
        if placed is not None:
            origin = (placed[1][0] + where.view[0] * scale, placed[1][1] + where.view[1] * scale)
        shot = table_.desktop.shot(output)
        if origin is not None and table.between_pixels(table_.desktop, origin):
            last[:] = [table.judge_resampled(shot, expected, where, scale, origin)]
        else:
            at = None if origin is None else (round(origin[0]), round(origin[1]))
            last[:] = [table.judge(shot, expected, where, scale, at)]
        return last[0].differs is None
    try:
        wait_for("the window to show the simulator's frame", shows_the_frame, timeout=SHOWN_TIMEOUT, interval=0.1)
    except TimedOut:
        pass
    return last[0]


def case_name(table_: Table, label: str) -> str:
    return "%s-%s" % (table_.desktop.name, label.replace(" ", "-").replace("/", "-").replace(",", ""))


def keep_mismatch(table_: Table, label: str, judged: Optional[Judged] = None) -> str:
    """The screenshot and the simulator's frame, where judged, and the game's log so far
    (WAYLAND_DEBUG's requests and events, which path presents and why) in a folder that
    outlives the run."""
    kept = tempfile.mkdtemp(prefix="kelmora-mismatch-")
    name = case_name(table_, label)
    for suffix, image in (("screenshot", judged.shot), ("simulator", judged.expected)) if judged else ():
        with open(os.path.join(kept, "%s-%s.ppm" % (name, suffix)), "wb") as f:
            f.write(image.ppm())
    with open(os.path.join(kept, name + "-game.log"), "w") as f:
        f.write(table_.window.whole_log())
    return ("the screenshot, the simulator's frame and the game's log are" if judged else "the game's log is"
            ) + " kept in " + kept


def keep_screenshot(table_: Table, label: str, judged: Judged) -> None:
    keep = os.environ.get("KELMORA_E2E_KEEP")
    if keep:
        with open(os.path.join(keep, case_name(table_, label) + ".ppm"), "wb") as f:
            f.write(judged.shot.ppm())


@pytest.fixture(scope="module")
def desktop(request: pytest.FixtureRequest) -> Iterator[TableDesktop]:
    started = table.start(request.config.getoption("desktop"))
    try:
        yield started
    finally:
        started.stop()


@pytest.fixture(scope="module")
def sims(sim: str, work: str) -> SimFrames:
    return SimFrames(sim, work)


def test_no_shared_memory(request: pytest.FixtureRequest, desktop: TableDesktop, scripted_window: str,
                          sims: SimFrames, work: str) -> None:
    """With every memfd_create failing, the game says so in one line and draws through Qt:
    the picture is still the simulator's frame."""
    shim = request.config.getoption("no_memfd")
    if not shim:
        pytest.skip("no --no-memfd shim given")
    expect_known_fault(request, "no-shared-memory")
    # Under AddressSanitizer the shim comes first, before its runtime; memfd_create is then
    # the shim's, which is what the check wants.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env = desktop.client_env(LD_PRELOAD=shim, ASAN_OPTIONS=asan)
    window = ServedWindow(scripted_window, env, work, *NO_MEMFD_SIZE, press=desktop.press)
    try:
        table_ = Table(desktop, window, sims)
        table_.set_scale(desktop.main, NO_MEMFD_SCALE)
        desktop.move_window(MAIN_TITLE, *POSITIONS[2])
        window.ticks(40)
        window.key("S")
        judged = table_.show_case("no shared memory, scale %s, %dx%d" % (NO_MEMFD_SCALE, *NO_MEMFD_SIZE), ticks=20,
                                  size=NO_MEMFD_SIZE)
        told = [line for line in window.log_tail().splitlines() if line.startswith(NO_MEMFD_MESSAGE)]
        if len(told) != 1:
            table_.failures.append("%d lines on stderr say there is no shared memory, not 1: %s"
                                   % (len(told), window.log_tail()))
        if judged.where.own:
            table_.failures.append("the view still presents on its own surface")
        window.close()
        table_.expect_no_failures()
    finally:
        window.stop()



@pytest.fixture(scope="module")
def game(desktop: TableDesktop, scripted_window: str, sims: SimFrames, work: str) -> Iterator[Table]:
    """The game of the table, its first ticks and keys run: real key presses through the
    compositor while the window has the keyboard focus, zoom changes both ways."""
    desktop.set_scale(desktop.main, 1)
    env = desktop.client_env(WAYLAND_DEBUG="client", QT_LOGGING_RULES="kelmora.present.debug=true")
    window = ServedWindow(scripted_window, env, work, *SIZES[4],
                          press=desktop.press)
    try:
        table_ = Table(desktop, window, sims)
        desktop.move_window(MAIN_TITLE, *POSITIONS[0])
        for ticks, key in ((40, "2"), (10, "S"), (10, "3"), (10, "1")):
            window.ticks(ticks)
            window.key(key, through_compositor=True)
        table_.show_case("scale 1, %dx%d, real keys" % SIZES[4])
        table_.expect_no_failures()
        yield table_
        window.close()
    finally:
        keep = os.environ.get("KELMORA_E2E_KEEP")
        if keep:
            with open(os.path.join(keep, "%s-game.log" % desktop.name), "w") as f:
                f.write(window.whole_log())
        window.stop()


def fits(size: Tuple[int, int], output: Tuple[int, int], scale: float) -> bool:
    return all(s + room <= o / scale for s, room, o in zip(size, ROOM, output))


def test_sizes_and_positions(game: Table, scale: float) -> None:
    """Each size that fits the main output at this scale (or the desktop's sizes_a_scale of
    them), each at the next position."""
    table_ = game
    table_.set_scale(table_.desktop.main, scale)
    table_.window.key(str(1 + SCALES.index(scale) % 3))  # zoom 1, 2, 3 in turn over the scales
    sizes = [s for s in SIZES if fits(s, table_.desktop.size(table_.desktop.main), scale)]
    # A desktop whose shots are slow takes a few of them, each scale starting with the last
    # size of the one before (so 1536 x 832 meets 1.25, and 1144 x 609 1.5).
    few = getattr(table_.desktop, "sizes_a_scale", len(sizes))
    if few < len(sizes):
        first = SCALES.index(scale) * (few - 1) % len(sizes)
        sizes = (sizes[first:] + sizes[:first])[:few]
    for i, size in enumerate(sizes):
        position = POSITIONS[(SCALES.index(scale) + i) % len(POSITIONS)]
        table_.window.size(*size)
        table_.desktop.move_window(MAIN_TITLE, *position)
        table_.show_case("scale %s, %dx%d at %s" % (scale, size[0], size[1], position), size=size)
    table_.expect_no_failures()


@pytest.fixture(scope="module")
def at_states_start(game: Table) -> Table:
    """The window as the states start: the main output at 1.25, the window normal at
    STATES_SIZE, the second position."""
    game.set_scale(game.desktop.main, STATES_SCALE)
    game.window.size(*STATES_SIZE)
    game.desktop.move_window(MAIN_TITLE, *POSITIONS[1])
    # What this shows is judged with the first state, so that the states still run after it.
    game.show_case("states at %s, %dx%d at %s" % (STATES_SCALE, STATES_SIZE[0], STATES_SIZE[1], POSITIONS[1]),
                   size=STATES_SIZE)
    return game


def test_window_state(at_states_start: Table, state: Tuple[str, str]) -> None:
    table_ = at_states_start
    what, label = state
    # A window made normal again leaves the size it had (the ticks wait for the compositor's
    # configure, which KWin 5.27 sends up to 2 s after the request).
    before = table_.window.where().view[2:]
    table.do_state(table_.desktop, table_.window, what, CORNER_SIZE, OTHER_SIZE, CHANGED_SCALE)
    if what in ("other output", "main output", "unplugged"):
        table_.output = table_.desktop.other if what == "other output" else table_.desktop.main
    if what == "scale":
        table_.scales[table_.output] = CHANGED_SCALE
    table_.show_case(label, leaving=before if what == "normal" else None)
    table_.expect_no_failures()


def test_minimised_sends_no_frames(request: pytest.FixtureRequest, at_states_start: Table) -> None:
    """Minimised (on sway: in the scratchpad), the game ticks on for two
    seconds and sends no frame: WAYLAND_DEBUG's log shows no wl_surface.commit between the
    marks. Restored, the window shows the frame without another tick."""
    expect_known_fault(request, "minimised")
    table_ = at_states_start
    desktop, window = table_.desktop, table_.window
    table.do_state(desktop, window, "minimized")
    wait_for("the window hidden", lambda: desktop.content(MAIN_TITLE) is None, timeout=SHOWN_TIMEOUT)
    window.mark("kelmora-table: minimised")
    window.ticks(MINIMISED_TICKS)
    window.mark("kelmora-table: restoring")
    commits = table.commits_between(window, "kelmora-table: minimised", "kelmora-table: restoring")
    table.do_state(desktop, window, "restored")
    table_.show_case("restored after %d ticks minimised, at once" % MINIMISED_TICKS, ticks=0)
    if commits:
        table_.failures.append("while minimised over %d ticks the game committed %d times: %s\n    %s"
                               % (MINIMISED_TICKS, len(commits), ", ".join(sorted(set(commits))),
                                  keep_mismatch(table_, "minimised")))
    table_.expect_no_failures()


if __name__ == "__main__":
    sys.exit(runner.main(__file__, sys.argv[1:]))
