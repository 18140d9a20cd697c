#!/usr/bin/env python3
"""The game's three dialogs on a headless GNOME (gnome-shell) or KDE (kwin_wayland), native
Wayland, with the compositor's output at scales 1 and 2 (see e2e_support/session.py). For each dialog,
in a game of its own, with the main window moved to the work area's top-left corner first,
so that a dialog centred on the screen is not taken for one centred over its window:

- centred: the dialog's frame centre is within 4 px of the main window's on each axis on
  which the dialog fits the work area. The frame is the decoration and all: mutter's frame
  rectangle, which holds Qt's own title bar, and KWin's frameGeometry, Breeze's title bar
  and borders included; the two windows' decorations are alike, so either way the centres
  are what a person sees;
- above and focused: after a click on the main window's client area near its bottom-left
  corner, the dialog is on top of the stacking order and has the focus within 3 s (on
  gnome-shell also no longer a modal dialog to mutter, which would block the main
  window's pointer), and a key reaches it: Return accepts the result dialog, Esc closes
  the others;
- closable: with the dialog open again, closing the main window ends the game with exit
  code 0 within 10 s. By a quick click (20 ms) on the main window's close box (Qt's own
  title bar on gnome-shell, Breeze's on KWin), whose press brings the dialog back before
  the release, and by the compositor's close (MetaWindow.delete(), KWin's closeWindow()),
  the two taking turns over the dialogs and scales, so that each dialog meets each.

One desktop session serves every case of its scale.

gnome-shell maximises the main window at scale 2 (it nearly fills the 960 x 540 logical
pixels), so there it stays where it is.

usage: dialogs_on_desktops.py --game GAME --desktop gnome-shell|kwin [pytest's options]
Needs the desktop's programs, python3-dbus and python3-gi (Debian's python3). Without them
it is skipped (exit 77), or fails when KELMORA_E2E_REQUIRED=1."""
import os
import subprocess
import sys
import tempfile
import time
from typing import Dict, Iterator, List, NamedTuple, Optional, Tuple

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import runner, session  # noqa: E402
from e2e_support.game import MAIN_TITLE, NOTES_TITLE, RESULT_TITLE, START_TIMEOUT, VERSION_TITLE  # noqa: E402
from e2e_support.outcome import Unavailable, fail, unavailable  # noqa: E402
from e2e_support.processes import LoggedProcess  # noqa: E402
from e2e_support.screenshots import Rect, close_button  # noqa: E402
from e2e_support.session import DBusException, Desktop, Window  # noqa: E402
from e2e_support.waiting import TimedOut, wait_for  # noqa: E402

CLOSE_BOX, COMPOSITOR = "close box", "compositor"


class Case(NamedTuple):
    scale: int
    key: str  # the key that opens the dialog
    title: str
    dismiss: str  # the key that then closes it
    close: str  # how the main window is closed with the dialog open


# The two closes take turns over the dialogs and scales, so that each dialog meets each.
CASES = [
    #    scale  key    title          dismiss   close
    Case(1,     "Esc", RESULT_TITLE,  "Return", CLOSE_BOX),
    Case(1,     "V",   VERSION_TITLE, "Esc",    COMPOSITOR),
    Case(1,     "A",   NOTES_TITLE,   "Esc",    CLOSE_BOX),
    Case(2,     "Esc", RESULT_TITLE,  "Return", COMPOSITOR),
    Case(2,     "V",   VERSION_TITLE, "Esc",    CLOSE_BOX),
    Case(2,     "A",   NOTES_TITLE,   "Esc",    COMPOSITOR),
]
DESKTOPS = ("gnome-shell", "kwin")
CENTRE_TOLERANCE = 4  # device pixels
QUICK_CLICK = 0.02  # seconds from press to release
ON_TOP_TIMEOUT = 3.0  # seconds for the dialog to come back on top with the focus
CLICK_TAKEN = 0.3  # seconds that the stacking after a click must hold, so that it is the click's
KEY_TAKEN = 30.0  # seconds for a key to open its dialog, under load


def centre(rect: Rect) -> Tuple[float, float]:
    x, y, width, height = rect
    return x + width / 2, y + height / 2


def inside(point: Tuple[float, float], rect: Rect) -> bool:
    x, y, width, height = rect
    return x <= point[0] < x + width and y <= point[1] < y + height


class Game(LoggedProcess):
    """The game on the desktop, its messages in a file."""

    def __init__(self, desktop: Desktop, path: str, work: str):
        self.desktop = desktop
        self.start_logged([path], desktop.client_env(), work=work, stdin=subprocess.DEVNULL)

    def check_running(self) -> None:
        if self.process.poll() is not None:
            raise Unavailable("the game ended with exit code %d: %s" % (self.process.returncode, self.log_tail()))

    def wait(self, what: str, predicate, timeout: float, steady: float = 0.0):  # type: ignore[no-untyped-def]
        return wait_for(what, predicate, timeout, check=self.check_running, interval=0.1, steady=steady)

    def windows(self) -> Dict[str, Window]:
        return {w.title: w for w in self.desktop.stacking()}

    def settled(self, what: str, title: str, timeout: float) -> Window:
        """The window once it has stopped moving."""
        return self.wait(what, lambda: self.windows().get(title), timeout, steady=0.15)


def centring(dialog: Window, main: Window, area: Rect) -> List[Optional[Tuple[float, float]]]:
    """Per axis, the dialog's frame centre less the main window's, and less where it belongs:
    centred over the main window, kept inside the work area (as near the corner as the main
    window is, a dialog centred over it can run off the area). None on an axis on which
    the dialog does not fit the work area."""
    found: List[Optional[Tuple[float, float]]] = []
    for axis in (0, 1):
        start, size, low, room = dialog.frame[axis], dialog.frame[axis + 2], area[axis], area[axis + 2]
        over = main.frame[axis] + main.frame[axis + 2] / 2
        if size > room:
            found.append(None)
            continue
        belongs = min(max(over - size / 2, low), low + room - size)
        found.append((start + size / 2 - over, start - belongs))
    return found


def on_top_with_focus(desktop: Desktop, title: str) -> Optional[Tuple[Window, ...]]:
    """The stacking order once the dialog is on top, focused and, where the compositor tells,
    not a modal dialog; else None."""
    windows = desktop.stacking()
    top = windows[-1] if windows else None
    if top is None or top.title != title or not top.focused or top.kind == "modal_dialog":
        return None
    return tuple(windows)


def steady(desktop: Desktop, game: Game, title: str, failures: List[str], when: str, held: float = 0.0) -> bool:
    """Waits for the dialog to be on top, focused and, where the compositor tells, no longer
    a modal dialog to it (and to stay so for `held` seconds); true if it is, else a failure."""
    try:
        game.wait("the dialog on top with the focus " + when, lambda: on_top_with_focus(desktop, title),
                  ON_TOP_TIMEOUT + held, steady=held)
        return True
    except TimedOut:
        windows = desktop.stacking()
        failures.append("%.0f s %s the dialog is not on top, focused and no longer modal to the compositor; "
                        "bottom to top: %s" % (ON_TOP_TIMEOUT, when, ", ".join(
                            "%s%s%s" % (w.title, " (focused)" if w.focused else "",
                                        " (%s)" % w.kind if w.kind != "normal" else "") for w in windows)))
        return False


def close_box(desktop: Desktop, game: Game, dialog_title: str) -> Tuple[int, int]:
    """The centre of the main window's close box, seen in a screenshot."""
    windows = game.windows()
    main, dialog = windows[MAIN_TITLE], windows.get(dialog_title)
    found = close_button(desktop.shot(), main.content or main.frame)
    if found is None:
        raise Unavailable("no close box in the main window's title bar at %s" % (main.frame,))
    if not inside(found, main.frame) or (dialog is not None and inside(found, dialog.frame)):
        raise Unavailable("the close box found at %s is not the main window's" % (found,))
    return found


def one_dialog(desktop: Desktop, path: str, work: str, case: Case) -> Tuple[dict, List[str]]:
    """One game: the dialog's place, its stacking and focus after a click on the main window,
    a key to it, and the close during it. Returns the figures and the failures."""
    failures: List[str] = []
    figures: dict = {}
    game = Game(desktop, path, work)
    try:
        dialog_in_game(desktop, game, case, figures, failures)
    except (Unavailable, TimedOut, DBusException) as error:
        failures.append("%s\n%s" % (error, desktop.log_tail()))
    finally:
        game.stop()
    return figures, failures


def open_dialog(desktop: Desktop, game: Game, case: Case, again: str) -> Window:
    """Presses the dialog's key once and waits for the dialog to show and stand still. A key
    that opens nothing is not pressed again: the lost keys caught so far (on mutter, under
    load) reached the game's window, which lost them (see scripted_window.cpp)."""
    desktop.press(case.key)
    game.wait("the dialog %s%s, after one press of %s" % (case.title, again, case.key),
              lambda: case.title in game.windows(), KEY_TAKEN)
    return game.settled("the dialog %s%s" % (case.title, again), case.title, 30)


def dialog_in_game(desktop: Desktop, game: Game, case: Case, figures: dict, failures: List[str]) -> None:
    """The checks of one_dialog in its game, the figures and failures added to the given ones."""
    title = case.title
    game.settled("the main window", MAIN_TITLE, START_TIMEOUT)
    area = desktop.work_area()
    desktop.move_window(MAIN_TITLE, area[0], area[1])
    game.settled("the main window after the move", MAIN_TITLE, 30)
    # A key reaches the window once it has the focus; one pressed during the title waits
    # for the first tick of play, which opens the dialog.
    game.wait("the main window with the focus", lambda: game.windows()[MAIN_TITLE].focused, 30)
    dialog = open_dialog(desktop, game, case, "")
    steady(desktop, game, title, failures, "after it showed")
    main = game.windows()[MAIN_TITLE]
    figures["centring"] = centring(dialog, main, area)
    figures["frames"] = "main %s, dialog %s, work area %s" % (main.frame, dialog.frame, area)
    for axis, values in zip("xy", figures["centring"]):
        if values is not None and abs(values[1]) > CENTRE_TOLERANCE:
            failures.append("the dialog's frame centre is %+.1f px off the main window's in %s, %+.1f px off "
                            "where it belongs (main %s, dialog %s, work area %s)"
                            % (values[0], axis, values[1], main.frame, dialog.frame, area))

    # A click on the main window's client area, away from the dialog.
    x, y, width, height = main.frame
    point = (x + 30 * desktop.scale, y + height - 30 * desktop.scale)
    if inside(point, dialog.frame):
        raise Unavailable("the dialog covers the main window's corner: %s" % (dialog.frame,))
    desktop.click(*point)
    # The compositor takes the click in its own time: a look at once could still see the
    # dialog as it was before, so the order must hold a while.
    figures["back"] = steady(desktop, game, title, failures, "after a click on the main window", held=CLICK_TAKEN)
    desktop.press(case.dismiss)
    try:
        game.wait("%s to close the dialog" % case.dismiss, lambda: title not in game.windows(), ON_TOP_TIMEOUT)
    except TimedOut:
        failures.append("%s did not reach the dialog: it is still open" % case.dismiss)
    else:
        open_dialog(desktop, game, case, " again")
        steady(desktop, game, title, failures, "after it showed again")

    if case.close == CLOSE_BOX:
        # A quick click: the press focuses the main window, which brings the dialog
        # back before the release.
        desktop.click(*close_box(desktop, game, title), hold=QUICK_CLICK)
    else:
        desktop.close_window(MAIN_TITLE)
    closed = time.monotonic()
    try:
        code = game.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        failures.append("the game did not end within 10 s of the %s's close" % case.close)
        return
    figures["exit"] = (code, time.monotonic() - closed)
    if code != 0:
        failures.append("after the %s's close the game ended with exit code %d: %s"
                        % (case.close, code, game.log_tail()))


def describe_centring(centring: Optional[List[Optional[Tuple[float, float]]]]) -> str:
    if centring is None:
        return "not placed"
    parts = []
    for axis, values in zip("xy", centring):
        if values is None:
            parts.append("d%s skipped (larger than the work area)" % axis)
        elif abs(values[0] - values[1]) > 0.01:
            parts.append("d%s %+.1f (%+.1f from its place kept inside the work area)" % (axis, values[0], values[1]))
        else:
            parts.append("d%s %+.1f" % (axis, values[0]))
    return "centre " + ", ".join(parts)


@pytest.fixture(scope="module")
def sessions(request: pytest.FixtureRequest) -> Iterator[session.Sessions]:
    kind = request.config.getoption("desktop")
    if kind not in DESKTOPS:
        fail("give --desktop %s" % "|".join(DESKTOPS))
    missing = session.missing_python_modules()
    if missing:
        unavailable("not installed: " + missing)
    opened = session.Sessions(kind)
    try:
        yield opened
    finally:
        opened.close()


@pytest.fixture(scope="module")
def work() -> Iterator[str]:
    path = tempfile.mkdtemp(prefix="kelmora-dialogs-")
    try:
        yield path
    finally:
        import shutil
        shutil.rmtree(path, ignore_errors=True)


@pytest.mark.parametrize("case", CASES, ids=["scale-%d-%s-%s" % (c.scale, c.key, c.close.replace(" ", "-"))
                                             for c in CASES])
def test_dialog_on_the_desktop(case: Case, sessions: session.Sessions, game: str, work: str) -> None:
    desktop = sessions.at(case.scale)
    started = time.monotonic()
    figures, failures = one_dialog(desktop, game, work, case)
    print("%s scale %d %s: %s (%s); %s; closed by the %s: %s; %.1f s" % (
        desktop.name, case.scale, case.title, describe_centring(figures.get("centring")), figures.get("frames", "-"),
        "on top with the focus after the click" if figures.get("back") else "not back after the click",
        case.close, "exit code %d after %.2f s" % figures["exit"] if "exit" in figures else "no exit",
        time.monotonic() - started))
    if failures:
        fail("the dialog misbehaves:\n" + "\n".join(failures))


if __name__ == "__main__":
    sys.exit(runner.main(__file__, sys.argv[1:]))
