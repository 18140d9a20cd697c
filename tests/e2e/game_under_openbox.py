#!/usr/bin/env python3
"""End-to-end runs of the real game on X11 under a real window manager (openbox on Xvfb):
quick chords set tick periods; the version dialog is transient for the main window, modal,
centred over it and offers no maximising, stays above the main window when that is
clicked, and closes with Esc; the window manager's close ends the game with exit code 0,
also while each dialog is open; at scale 2 on a 1920 x 1200 screen the window fits the
screen.

usage: game_under_openbox.py --game GAME [pytest's options]
Needs Xvfb, openbox, xdotool, xprop, xwininfo and ImageMagick's import; without them it is
skipped, or fails under tools/dev test."""
import os
import sys
from typing import Iterator

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import openbox, runner  # noqa: E402
from e2e_support.game import DIALOGS, VERSION_TITLE, centre, expect_period, wait_for_a_tick, zoom_at  # noqa: E402
from e2e_support.openbox import Openbox  # noqa: E402
from e2e_support.outcome import fail, require_programs  # noqa: E402
from e2e_support.waiting import TimedOut, wait_for  # noqa: E402


def start(game: str, **options: object) -> Openbox:
    require_programs(*openbox.PROGRAMS)
    return Openbox(game, **options)  # type: ignore[arg-type]


@pytest.fixture(scope="module")
def desktop(game: str) -> Iterator[Openbox]:
    """One game for the checks that play in turn: the chords, the dialog, the close."""
    started = start(game)
    try:
        yield started
    finally:
        started.stop()


@pytest.fixture
def new_desktop(game: str) -> Iterator[Openbox]:
    started = start(game)
    try:
        yield started
    finally:
        started.stop()


def test_quick_chords_set_periods(desktop: Openbox) -> None:
    """Each chord pressed and released between two ticks sets its period, applied by the
    tick after it. The bounds allow for a loaded machine and still tell each period from
    the one before it."""
    shoot, at = desktop.shot, centre(desktop.view)
    desktop.wait_past_the_title()
    desktop.press("Ctrl+9")
    wait_for_a_tick("the tick after Ctrl+9", shoot, at)
    expect_period("Ctrl+9 at the default period", shoot, at, 450, float("inf"))
    desktop.press("Ctrl+2")  # applied by the next tick, up to 0.9 s later
    wait_for_a_tick("the tick after Ctrl+2", shoot, at)
    if zoom_at(shoot(), at) != 1:
        fail("a quick Ctrl+2 at 900 ms changed the zoom")
    expect_period("Ctrl+2 at 900 ms", shoot, at, 120, 550)
    desktop.press("Shift+5")
    wait_for_a_tick("the tick after Shift+5", shoot, at)
    expect_period("Shift+5 at 200 ms", shoot, at, 25, 140)


def test_version_dialog_stays_with_the_game(desktop: Openbox) -> None:
    """Transient for the main window and modal, centred over its frame, no maximising;
    above the main window and holding the focus after a click on it; Esc closes it."""
    desktop.press("V")
    dialog = desktop.dialog(VERSION_TITLE)
    wait_for("the dialog's frame", lambda: desktop.frame_extents(dialog))
    transient = desktop.window_property(dialog, "WM_TRANSIENT_FOR")
    if "#" not in transient or int(transient.split("#")[1], 16) != desktop.window:
        fail("the dialog is not transient for the main window: " + transient)
    if "_NET_WM_STATE_MODAL" not in desktop.window_property(dialog, "_NET_WM_STATE"):
        fail("the dialog is not modal")
    if "MAXIMIZE" in desktop.window_property(dialog, "_NET_WM_ALLOWED_ACTIONS"):
        fail("the window manager lets the dialog be maximised")
    mx, my, mw, mh = desktop.frame_rect(desktop.window)
    dx, dy, dw, dh = desktop.frame_rect(dialog)
    off = (dx + dw / 2 - (mx + mw / 2), dy + dh / 2 - (my + mh / 2))
    if max(abs(off[0]), abs(off[1])) > 4:
        fail("the dialog's frame is %+.0f, %+.0f px off the main window's centre" % off)

    x, y, _, _ = desktop.client_rect(desktop.window)
    desktop.screen.run("xdotool", "mousemove", str(x + 40), str(y + 40), "click", "1")

    def above_with_focus() -> bool:
        order = desktop.stacking()
        above = desktop.window in order and dialog in order and order.index(dialog) > order.index(desktop.window)
        return above and desktop.active() == dialog
    # Held for a while: a look at once could still see the dialog as it was before the click.
    try:
        wait_for("the dialog above the main window with the focus after a click on it", above_with_focus,
                 timeout=10, steady=0.5)
    except TimedOut:
        fail("after a click on the main window the dialog is not above it with the focus: stacking %s, active %s"
             % (desktop.stacking(), desktop.active()))

    desktop.press("Esc", dialog)
    wait_for("Esc to close the dialog", lambda: not desktop.screen.windows(VERSION_TITLE))
    desktop.check_running()


def test_window_managers_close_ends_it(desktop: Openbox) -> None:
    desktop.close_and_expect_clean_exit()


@pytest.mark.parametrize("key, title", [(key, title) for key, title, _ in DIALOGS], ids=[k for k, _, _ in DIALOGS])
def test_window_managers_close_during_a_dialog(new_desktop: Openbox, key: str, title: str) -> None:
    new_desktop.wait_past_the_title()
    new_desktop.press(key)
    new_desktop.dialog(title)
    new_desktop.close_and_expect_clean_exit()


def test_fits_a_small_screen(game: str) -> None:
    """At scale 2 a 1920 x 1200 screen is 960 x 600: the window, frame included, fits it."""
    desktop = start(game, size="1920x1200", env={"QT_SCALE_FACTOR": "2"})
    try:
        x, y, w, h = desktop.frame_rect(desktop.window)
        if x < 0 or y < 0 or x + w > 1920 or y + h > 1200:
            fail("the window's frame %dx%d at %d,%d runs off the 1920x1200 screen" % (w, h, x, y))
        desktop.close_and_expect_clean_exit()
    finally:
        desktop.stop()


if __name__ == "__main__":
    sys.exit(runner.main(__file__, sys.argv[1:]))
