#!/usr/bin/env python3
"""End-to-end runs of the real game on native Wayland: a headless sway (sway.py), the game
with QT_QPA_PLATFORM=wayland, keys from our own virtual keyboard (the standard keymap of
a physical keyboard, US and French layouts, and a keymap with letters on the digit row's
codes, as on-screen keyboards upload), screenshots with grim. The main window floats, as
on GNOME or KDE. Checked: the title then the maze, the zoom keys, a quick chord, S, Esc
and Return, the version dialog staying above the main window after the main window is
focused, closing the window during each dialog ends the game with 0, and signals end it
while sway does not answer.

usage: game_under_wayland.py --game GAME [pytest's options]
Needs sway, swaymsg, grim and Qt's Wayland platform; without them it is skipped, or fails
under tools/dev test."""
import os
import signal
import subprocess
import sys
from typing import Iterator, Optional

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import game as play, processes, runner, sway  # noqa: E402
from e2e_support.game import (DIALOGS, FULL_MAZE, MAIN_TITLE, NEW_STAGE, OPEN, RESULT_TITLE, START_TIMEOUT,  # noqa: E402
                              VERSION_TITLE, expect_period, open_cells, wait_for_a_tick, wait_past_the_title, zoom_at)
from e2e_support.outcome import fail, unavailable  # noqa: E402
from e2e_support.processes import LoggedProcess  # noqa: E402
from e2e_support.screenshots import Image, Rect, is_face  # noqa: E402
from e2e_support.sway import Sway  # noqa: E402
from e2e_support.waiting import wait_for  # noqa: E402
from e2e_support.wayland_input import VirtualKeyboard, letters_keymap, standard_keymap  # noqa: E402

SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
# (chord, layout, zoom): on the French layout the key of 2 is é, a letter.
ZOOM_KEYS = [("3", "us", 3), ("K3", "fr", 2), ("1", "us", 1)]


class Game(LoggedProcess):
    """The game on sway, with a virtual keyboard of its own."""

    def __init__(self, compositor: Sway, path: str):
        self.compositor = compositor
        self.keyboard: Optional[VirtualKeyboard] = None
        self.start_logged([path], compositor.client_env(), stdin=subprocess.DEVNULL)
        try:
            wait_for("the game window", lambda: compositor.window(MAIN_TITLE), timeout=START_TIMEOUT,
                     check=self.check_running)
            self.rect: Rect = wait_for("the game window in its place", self._full_size, check=self.check_running,
                                       steady=0.2)
            self.keyboard = VirtualKeyboard(compositor.socket)
            self.keyboard.upload_keymap(standard_keymap("us"))
        except BaseException:
            self.stop()
            raise

    def _full_size(self) -> Optional[Rect]:
        """The window's content rect once its size is the game's."""
        window = self.compositor.window(MAIN_TITLE)
        return window[1] if window and window[1][2] >= 1200 else None

    def check_running(self) -> None:
        if self.process.poll() is not None:
            fail("the game ended with exit code %d: %s" % (self.process.returncode, self.log_tail()))

    def centre(self) -> tuple:
        x, y, w, h = self.rect
        return x + w // 2, y + h // 2

    def press(self, chord: str) -> None:
        assert self.keyboard is not None
        self.keyboard.chord(chord)

    def dialog(self, title: str) -> sway.SwayWindow:
        return wait_for("the dialog " + title, lambda: self.compositor.window(title), check=self.check_running)

    def wait_past_the_title(self) -> None:
        wait_past_the_title(self.compositor.shot, self.centre())

    def close_and_expect_clean_exit(self) -> None:
        self.compositor.close_window(MAIN_TITLE)
        self.expect_exit(0, "sway's close")

    def stop(self) -> None:
        if self.keyboard is not None:
            self.keyboard.close()
        super().stop()


@pytest.fixture(scope="module")
def compositor() -> Iterator[Sway]:
    missing = sway.missing_parts()
    if missing:
        unavailable("not installed: " + ", ".join(missing))
    started = Sway()
    try:
        yield started
    finally:
        started.stop()


@pytest.fixture
def wayland_game(compositor: Sway, game: str) -> Iterator[Game]:
    started = Game(compositor, game)
    try:
        yield started
    finally:
        started.stop()


def test_play_through(compositor: Sway, wayland_game: Game) -> None:
    game, shot = wayland_game, compositor.shot
    centre = game.centre()
    title_box = play.title_box(game.rect)

    def title_shown() -> Optional[Image]:
        image = shot()
        return image if image.count(OPEN, title_box) >= 3000 else None
    letters = play.title_letters(wait_for("the title over the maze", title_shown, timeout=START_TIMEOUT), title_box)
    wait_for("the title to go", lambda: not play.shows_title(shot(), title_box, letters))

    assert game.keyboard is not None
    for chord, layout, zoom in ZOOM_KEYS:
        game.keyboard.upload_keymap(standard_keymap(layout))
        game.press(chord)
        wait_for("zoom %d from %s on the %s layout" % (zoom, chord, layout), lambda: zoom_at(shot(), centre) == zoom)

    game.press("Ctrl+9")
    wait_for_a_tick("the tick after Ctrl+9", shot, centre)
    expect_period("Ctrl+9 at the default period", shot, centre, 450, float("inf"))

    # S on the key code of 1, as a keymap uploaded by an on-screen keyboard has it.
    game.keyboard.upload_keymap(letters_keymap(["Escape", "s"]))
    game.press("K2")
    wait_for("S to finish the maze", lambda: open_cells(shot(), centre) >= FULL_MAZE)
    if zoom_at(shot(), centre) != 1:
        fail("S on the key code of 1 changed the zoom")

    game.keyboard.upload_keymap(standard_keymap("us"))
    game.press("Esc")
    game.dialog(RESULT_TITLE)
    game.press("Return")
    wait_for("the result dialog to close", lambda: compositor.window(RESULT_TITLE) is None)
    wait_for("a new stage", lambda: open_cells(shot(), centre) < NEW_STAGE)

    version_dialog_stays_above(game)
    game.press("Esc")
    wait_for("Esc to close the dialog", lambda: compositor.window(VERSION_TITLE) is None)
    game.press("V")
    game.dialog(VERSION_TITLE)
    game.close_and_expect_clean_exit()


def version_dialog_stays_above(game: Game) -> None:
    """After the main window takes the focus, the dialog is above it again, shown and focused."""
    compositor = game.compositor
    game.press("V")
    game.dialog(VERSION_TITLE)
    compositor.focus(MAIN_TITLE)

    def dialog_on_top_with_focus() -> bool:
        windows = compositor.windows()
        return bool(windows) and windows[-1][0] == VERSION_TITLE and windows[-1][2]
    wait_for("the dialog above the main window, focused", dialog_on_top_with_focus)
    found = compositor.window(VERSION_TITLE)
    assert found is not None
    x, y, w, h = found[1]
    face = compositor.shot().pixel(x + 6, y + h - 6)  # beside the OK button
    if not is_face(face):  # the dialog's light grey, not the maze
        fail("the dialog's window does not show the dialog: %s" % (face,))


@pytest.mark.parametrize("key, title", [(key, title) for key, title, _ in DIALOGS], ids=[k for k, _, _ in DIALOGS])
def test_closing_during_a_dialog_ends_it(wayland_game: Game, key: str, title: str) -> None:
    wayland_game.wait_past_the_title()
    wayland_game.press(key)
    wayland_game.dialog(title)
    wayland_game.close_and_expect_clean_exit()


@pytest.mark.parametrize("number", SIGNALS, ids=[s.name for s in SIGNALS])
def test_signal_ends_it_with_the_compositor_stopped(compositor: Sway, wayland_game: Game,
                                                    number: signal.Signals) -> None:
    """The signal ends the game promptly even while the compositor never answers."""
    game = wayland_game
    game.wait_past_the_title()
    compositor.process.send_signal(signal.SIGSTOP)
    try:
        wait_for("sway stopped", lambda: processes.state(compositor.process.pid) == "T")
        play.expect_signal_ends_it(game.process, number, "the compositor")
    finally:
        compositor.process.send_signal(signal.SIGCONT)


if __name__ == "__main__":
    sys.exit(runner.main(__file__, sys.argv[1:]))
