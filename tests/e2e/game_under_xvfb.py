#!/usr/bin/env python3
"""End-to-end runs of the real game under Xvfb: the title over the maze, play, keys,
the result dialog, a clean exit when the window is closed, also while a dialog is open,
and resizing to extreme sizes.

usage: game_under_xvfb.py GAME [--screenshot FILE]
Needs Xvfb, xdotool and ImageMagick's import; without them it is skipped, or fails under
tools/dev test (KELMORA_E2E_REQUIRED=1)."""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (PLAYER, RESULT_TITLE, X11_DIALOGS, XvfbGame, close_during_each_dialog, fail,  # noqa: E402
                         unavailable, wait_for)

ROCK = (0, 128, 0)
BLACK = (0, 0, 0)


def play_through(path, screenshot):
    """The title, play, zoom, S, Esc with OK, then closing the window."""
    game = XvfbGame(path)
    screen = game.screen
    try:
        left, top, width, height = game.left, game.top, game.width, game.height
        centre = (left + width // 2, top + height // 2)
        # Around the big "Kelmora" line, between the spots where the maze starts growing.
        title_box = (left + 440, top + 140, left + 760, top + 265)
        rock_box = (left, top + 100, left + width, top + 400)

        # The title's black letters over the painted rock, then play without them.
        def title_over_rock():
            shot = screen.shot()
            return shot.count(ROCK, rock_box) >= 100000 and shot.count(BLACK, title_box) >= 3000
        wait_for("the title over the maze", title_over_rock, timeout=3)
        wait_for("the title to go", lambda: screen.shot().count(BLACK, title_box) < 1000, timeout=5)
        play = screen.shot()
        if play.pixel(*centre) != PLAYER:
            fail("no player at the centre: %s" % (play.pixel(*centre),))

        game.key("3")
        cx, cy = centre
        def zoomed():
            image = screen.shot()
            block = all(image.pixel(x, y) == PLAYER for x in range(cx - 1, cx + 2) for y in range(cy - 1, cy + 2))
            return block and image.pixel(cx - 2, cy) != PLAYER
        wait_for("zoom 3 around the player", zoomed, timeout=5)

        game.key("s")
        time.sleep(0.3)
        if screenshot:
            screen.shot(screenshot)
        game.key("Escape")
        game.key("Return", game.dialog(RESULT_TITLE))
        wait_for("the dialog to close", lambda: not screen.windows(RESULT_TITLE), timeout=5)
        # The new stage is rock again around the title's place, and the title stays away.
        wait_for("a new stage", lambda: screen.shot().count(BLACK, title_box) < 1000, timeout=5)
        game.close_and_expect_clean_exit()
    finally:
        game.stop()


def close_during_dialogs(path):
    """Closing the main window while each dialog is open ends the game cleanly."""
    close_during_each_dialog(lambda: XvfbGame(path), X11_DIALOGS, XvfbGame.key, XvfbGame.close_and_expect_clean_exit)


def extreme_sizes(path):
    """Tiny and huge windows: the game keeps running and shows the player again afterwards."""
    game = XvfbGame(path)
    try:
        for width, height in ((1, 1), (7680, 4320), (1, 600), (1200, 1), (1200, 600)):
            game.screen.run("xdotool", "windowsize", "--sync", str(game.window), str(width), str(height))
            time.sleep(0.2)
            if game.process.poll() is not None:
                fail("the game ended at %dx%d" % (width, height))
        image = game.screen.shot()
        if image.pixel(game.left + 600, game.top + 300) != PLAYER:
            fail("no player at the centre after resizing")
        game.close_and_expect_clean_exit()
    finally:
        game.stop()


def signals_end_it_with_the_server_stopped(path):
    """SIGTERM, SIGINT and SIGHUP end the game promptly even while its X server never
    answers: the tick then waits inside Qt for the server, away from the event loop."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        game = XvfbGame(path)
        try:
            time.sleep(1.0)  # past the title
            game.screen.server.send_signal(signal.SIGSTOP)
            time.sleep(0.5)  # a tick or two are stuck by now
            game.process.send_signal(number)
            try:
                code = game.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                fail("%s did not end the game while its X server was stopped" % number.name)
            if code not in (0, -number):
                fail("%s with the X server stopped: exit code %d" % (number.name, code))
        finally:
            game.screen.server.send_signal(signal.SIGCONT)
            game.stop()


def main():
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if shutil.which(tool) is None]
    if missing:
        unavailable("not installed: " + " ".join(missing))
    path = sys.argv[1]
    screenshot = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--screenshot" else None
    play_through(path, screenshot)
    close_during_dialogs(path)
    extreme_sizes(path)
    signals_end_it_with_the_server_stopped(path)
    print("ok: title, play, zoom, result dialog, closing during dialogs, extreme sizes, "
          "signals with the X server stopped")


if __name__ == "__main__":
    main()
