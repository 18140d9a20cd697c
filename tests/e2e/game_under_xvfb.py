#!/usr/bin/env python3
"""End-to-end runs of the real game under Xvfb: the title over the maze, play, keys,
the result dialog, a clean exit when the window is closed, also while a dialog is open,
resizing to extreme sizes, signals while the X server does not answer, SIGHUP under
nohup and a stderr that nobody reads any more.

usage: game_under_xvfb.py --game GAME [--screenshot FILE] [pytest's options]
Needs Xvfb, xdotool and ImageMagick's import; without them it is skipped, or fails under
tools/dev test (KELMORA_E2E_REQUIRED=1)."""
import os
import platform
import select
import signal
import sys
from typing import Iterator, Optional, Tuple

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import game as play, processes, runner, xvfb  # noqa: E402
from e2e_support.game import DIALOGS, OPEN, PLAYER, RESULT_TITLE, ROCK, START_TIMEOUT, zoom_at  # noqa: E402
from e2e_support.outcome import fail, require_programs  # noqa: E402
from e2e_support.screenshots import Image  # noqa: E402
from e2e_support.waiting import wait_for  # noqa: E402
from e2e_support.xvfb import XvfbGame  # noqa: E402

# Window sizes the game must survive, the last its default, where the player is checked.
EXTREME_SIZES = [(1, 1), (7680, 4320), (1, 600), (1200, 1), (1200, 600)]
SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


@pytest.fixture
def xvfb_game(game: str) -> Iterator[XvfbGame]:
    require_programs(*xvfb.PROGRAMS)
    started = XvfbGame(game)
    try:
        yield started
    finally:
        started.stop()


def test_play_through(xvfb_game: XvfbGame, request: pytest.FixtureRequest) -> None:
    """The title, play, zoom, S, Esc with OK, then closing the window."""
    game, screenshot = xvfb_game, request.config.getoption("screenshot")
    left, top, width, _ = game.view
    cx, cy = game.centre
    title_box = play.title_box(game.view)
    rock_box = (left, top + 100, left + width, top + 400)

    # The title's black letters over the painted rock, then play without them.
    def title_over_rock() -> Optional[Image]:
        shot = game.shot()
        return shot if shot.count(ROCK, rock_box) >= 100000 and shot.count(OPEN, title_box) >= 3000 else None
    letters = play.title_letters(wait_for("the title over the maze", title_over_rock, timeout=play.START_TIMEOUT),
                                 title_box)
    wait_for("the title to go", lambda: not play.shows_title(game.shot(), title_box, letters))
    shot = game.shot()
    if shot.pixel(cx, cy) != PLAYER:
        fail("no player at the centre: %s" % (shot.pixel(cx, cy),))

    game.press("3")

    def zoomed() -> bool:
        image = game.shot()
        block = all(image.pixel(x, y) == PLAYER for x in range(cx - 1, cx + 2) for y in range(cy - 1, cy + 2))
        return block and image.pixel(cx - 2, cy) != PLAYER
    wait_for("zoom 3 around the player", zoomed)

    game.press("S")
    wait_for("S to finish the maze", lambda: play.maze_finished(game.shot(), game.view))
    if screenshot:
        game.screen.shot(screenshot)
    game.press("Esc")
    game.press("Return", game.dialog(RESULT_TITLE))
    wait_for("the dialog to close", lambda: not game.screen.windows(RESULT_TITLE))
    # The new stage is rock again, and the title stays away.
    def new_stage() -> bool:
        shot = game.shot()
        return play.maze_begun(shot, game.view) and not play.shows_title(shot, title_box, letters)
    wait_for("a new stage", new_stage)
    game.close_and_expect_clean_exit()


@pytest.mark.parametrize("key, title", [(key, title) for key, title, _ in DIALOGS], ids=[k for k, _, _ in DIALOGS])
def test_closing_during_a_dialog_ends_it(xvfb_game: XvfbGame, key: str, title: str) -> None:
    """Closing the main window while the dialog is open ends the game with exit code 0."""
    xvfb_game.wait_past_the_title()
    xvfb_game.press(key)
    xvfb_game.dialog(title)
    xvfb_game.close_and_expect_clean_exit()


def player_shown(game: XvfbGame, width: int, height: int) -> Optional[Tuple[int, int]]:
    """Where the screen shows the player in a view of this size at zoom 1: at its centre,
    or where the centre is off the screen, at a copy of it that the torus (256 cells
    wide) puts on the screen; None while the screen does not show it there."""
    shot = game.shot()
    x, y = game.left + width // 2, game.top + height // 2
    while x >= shot.width:
        x -= 256
    while y >= shot.height:
        y -= 256
    return (x, y) if shot.pixel(x, y) == PLAYER else None


def test_extreme_sizes(xvfb_game: XvfbGame) -> None:
    """Tiny and huge windows: the game draws the player at each size and runs on."""
    game = xvfb_game
    game.wait_past_the_title()
    for width, height in EXTREME_SIZES:
        game.screen.run("xdotool", "windowsize", "--sync", str(game.window), str(width), str(height))
        what = "the player at the centre after resizing to %dx%d" % (width, height)
        wait_for(what, lambda: player_shown(game, width, height), check=game.check_running)
    game.close_and_expect_clean_exit()


def blocked_on_its_x_server(pid: int) -> bool:
    """The game's main thread waits without a timeout on a futex, as xcb makes it wait for
    a reply that its event thread reads, rather than in its event loop's poll."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    futex = "202"  # the x86-64 system call number; arguments: address, operation, value, timeout
    return len(fields) > 4 and fields[0] == futex and int(fields[4], 16) == 0


@pytest.mark.parametrize("number", SIGNALS, ids=[s.name for s in SIGNALS])
def test_signal_ends_it_with_the_server_stopped(xvfb_game: XvfbGame, number: signal.Signals) -> None:
    """The signal ends the game promptly even while its X server never answers: the tick
    then waits inside Qt for the server, away from the event loop."""
    game = xvfb_game
    game.wait_past_the_title()
    server = game.screen.server
    server.send_signal(signal.SIGSTOP)
    try:
        wait_for("the X server stopped", lambda: processes.state(server.pid) == "T")
        if platform.machine() == "x86_64":  # the system call numbers read are x86-64's
            wait_for("the game waiting for its X server", lambda: blocked_on_its_x_server(game.process.pid))
        play.expect_signal_ends_it(game.process, number, "its X server")
    finally:
        server.send_signal(signal.SIGCONT)


def plays_on(game: XvfbGame, after: str) -> None:
    """The game still answers keys: zoom 3 shows around the player. A signal's handler, or
    the end it brings, would have run by then: it is read in the same event loop."""
    game.press("3")
    wait_for("zoom 3 after " + after, lambda: zoom_at(game.shot(), game.centre) == 3, check=game.check_running)


def test_sighup_stays_ignored_under_nohup(game: str) -> None:
    """nohup starts the game with SIGHUP ignored, and so it stays: the game plays on."""
    require_programs(*xvfb.PROGRAMS, "nohup")
    started = XvfbGame(game, wrapper=["nohup"])
    try:
        started.wait_past_the_title()
        started.process.send_signal(signal.SIGHUP)
        plays_on(started, "SIGHUP under nohup")
        started.close_and_expect_clean_exit()
    finally:
        started.stop()


def test_stderr_nobody_reads_ends_nothing(game: str) -> None:
    """stderr a pipe whose reader has gone (a closed terminal, `| head -1`): the game's next
    message, the present path's new reason once the title goes, fails with EPIPE instead
    of ending the game with SIGPIPE."""
    require_programs(*xvfb.PROGRAMS)
    started = XvfbGame(game, env={"QT_LOGGING_RULES": "kelmora.present.debug=true"}, stderr_pipe=True)
    try:
        assert started.stderr is not None
        with started.stderr as pipe:
            ready, _, _ = select.select([pipe], [], [], START_TIMEOUT)
            if not ready or "kelmora.present" not in pipe.readline():
                fail("the game wrote no present path to stderr")
        started.wait_past_the_title()
        plays_on(started, "a message to a stderr nobody reads")
        started.close_and_expect_clean_exit()
    finally:
        started.stop()


if __name__ == "__main__":
    sys.exit(runner.main(__file__, sys.argv[1:]))
