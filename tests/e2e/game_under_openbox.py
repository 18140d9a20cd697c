#!/usr/bin/env python3
"""End-to-end runs of the real game on X11 under a real window manager (openbox on Xvfb):
quick chords set tick periods; the version dialog is transient for the main window, modal,
centred over it and offers no maximising, stays above the main window when that is
clicked, and closes with Esc; the window manager's close ends the game with exit code 0
while each dialog is open; at scale 2 on a 1920 x 1200 screen the window fits the screen.

usage: game_under_openbox.py GAME
Needs Xvfb, openbox, xdotool, xprop, xwininfo and ImageMagick's import; without them it is
skipped, or fails under tools/dev test."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (MAIN_TITLE, OPEN, VERSION_TITLE, X11_DIALOGS, Screen, close_during_each_dialog,  # noqa: E402
                         expect_period, fail, send_client_message, unavailable, wait_for, zoom_at)


class Desktop:
    """Xvfb with openbox on it, and the game."""

    # openbox now and then fails to open a display that Xvfb has just announced ("Failed
    # to open the display from the DISPLAY environment variable", 2 starts in 100 with four
    # at once): a start that fails is tried again on a new server.
    STARTS = 3

    def __init__(self, game, size="1280x800", env=()):
        self.process = None
        self.start_window_manager(size)
        try:
            runtime = os.path.join(self.home, "runtime")
            os.mkdir(runtime, 0o700)
            self.process = subprocess.Popen([game], env=dict(self.base, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                                                             **dict(env)),
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.window = wait_for("the game window", lambda: (self.screen.windows(MAIN_TITLE) or [None])[0], timeout=30)
            wait_for("the window's frame", lambda: self.frame_extents(self.window))
        except BaseException:
            self.stop()
            raise

    def start_window_manager(self, size):
        """Xvfb with openbox on it, ready: it has set _NET_SUPPORTING_WM_CHECK."""
        failures = []
        for _ in range(self.STARTS):
            self.screen = Screen(size)
            self.home = tempfile.mkdtemp(prefix="kelmora-openbox-")
            self.base = dict(os.environ, DISPLAY=self.screen.display, HOME=self.home, XDG_CONFIG_HOME=self.home)
            self.log = tempfile.TemporaryFile("w+", dir=self.home)
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.base, stdout=self.log,
                                       stderr=subprocess.STDOUT)
            if self.window_manager_ready():
                return
            self.wm.kill()
            self.wm.wait()
            self.log.seek(0)
            failures.append(self.log.read().strip() or "exit code %s" % self.wm.returncode)
            self.stop()
        unavailable("openbox did not start in %d tries: %s" % (self.STARTS, "; ".join(failures)))

    def window_manager_ready(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self.root_property("_NET_SUPPORTING_WM_CHECK"):
            if self.wm.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def property(self, window, name):
        return self.screen.run("xprop", "-id", str(window), name)

    def root_property(self, name):
        return self.screen.run("xprop", "-root", name)

    def frame_extents(self, window):
        """left, right, top, bottom, once the window manager has framed the window."""
        text = self.property(window, "_NET_FRAME_EXTENTS")
        return tuple(int(v) for v in text.split("=")[1].split(",")) if "=" in text else None

    def client_rect(self, window):
        lines = self.screen.run("xwininfo", "-id", str(window)).splitlines()
        value = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in lines if ":" in line}
        return (int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"]),
                int(value["Width"]), int(value["Height"]))

    def frame_rect(self, window):
        left, right, top, bottom = self.frame_extents(window)
        x, y, w, h = self.client_rect(window)
        return x - left, y - top, w + left + right, h + top + bottom

    def centre(self):
        x, y, w, h = self.client_rect(self.window)
        return x + w // 2, y + h // 2

    def key(self, name, window=None):
        self.screen.run("xdotool", "windowfocus", "--sync", str(window or self.window))
        self.screen.run("xdotool", "key", "--delay", "0", name)  # every event at once: a quick chord

    def dialog(self, title):
        return wait_for("the dialog " + title, lambda: (self.screen.windows(title) or [None])[0])

    def stacking(self):
        text = self.root_property("_NET_CLIENT_LIST_STACKING")
        return [int(w, 16) for w in text.split("#")[1].split(",")] if "#" in text else []

    def active(self):
        text = self.root_property("_NET_ACTIVE_WINDOW")
        return int(text.split("#")[1].split(",")[0], 16) if "#" in text else None

    def close_by_window_manager(self):
        """Asks openbox to close the main window, as its close box does: openbox sends the
        window WM_DELETE_WINDOW."""
        # No timestamp; the request comes from a pager or the user (2).
        send_client_message(self.screen.display, self.window, "_NET_CLOSE_WINDOW", [0, 2], to_root=True)

    def expect_clean_exit(self, timeout=10.0):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("the game did not end after the window manager closed its window")
        if code != 0:
            fail("the game exited with %d: %s" % (code, self.process.stdout.read().decode(errors="replace")))

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
        self.wm.terminate()
        self.wm.wait()
        self.log.close()
        self.screen.close()
        shutil.rmtree(self.home, ignore_errors=True)


def quick_chords_set_periods(desktop):
    """Each chord pressed and released between two ticks sets its period. The bounds
    allow for a loaded machine and still tell each period from the one before it."""
    centre = desktop.centre()
    shoot = desktop.screen.shot
    x, y, _, _ = desktop.client_rect(desktop.window)
    title_box = (x + 440, y + 140, x + 760, y + 265)  # around the big "Kelmora" line
    wait_for("the title to go", lambda: shoot().count(OPEN, title_box) < 1000, timeout=5)
    desktop.key("ctrl+9")
    time.sleep(0.3)
    expect_period("Ctrl+9 at the default period", shoot, centre, 450, float("inf"))
    desktop.key("ctrl+2")  # applied by the next tick, up to 0.9 s later
    time.sleep(1.0)
    if zoom_at(shoot(), centre) != 1:
        fail("a quick Ctrl+2 at 900 ms changed the zoom")
    expect_period("Ctrl+2 at 900 ms", shoot, centre, 120, 550)
    desktop.key("shift+5")
    time.sleep(0.4)
    expect_period("Shift+5 at 200 ms", shoot, centre, 25, 140)


def version_dialog_stays_with_the_game(desktop):
    """Transient for the main window and modal, centred over its frame, no maximising;
    above the main window and holding the focus after a click on it; Esc closes it."""
    desktop.key("v")
    dialog = desktop.dialog(VERSION_TITLE)
    wait_for("the dialog's frame", lambda: desktop.frame_extents(dialog))
    transient = desktop.property(dialog, "WM_TRANSIENT_FOR")
    if "#" not in transient or int(transient.split("#")[1], 16) != desktop.window:
        fail("the dialog is not transient for the main window: " + transient)
    if "_NET_WM_STATE_MODAL" not in desktop.property(dialog, "_NET_WM_STATE"):
        fail("the dialog is not modal")
    if "MAXIMIZE" in desktop.property(dialog, "_NET_WM_ALLOWED_ACTIONS"):
        fail("the window manager lets the dialog be maximised")
    mx, my, mw, mh = desktop.frame_rect(desktop.window)
    dx, dy, dw, dh = desktop.frame_rect(dialog)
    off = (dx + dw / 2 - (mx + mw / 2), dy + dh / 2 - (my + mh / 2))
    if max(abs(off[0]), abs(off[1])) > 4:
        fail("the dialog's frame is %+.0f, %+.0f px off the main window's centre" % off)

    x, y, _, _ = desktop.client_rect(desktop.window)
    desktop.screen.run("xdotool", "mousemove", str(x + 40), str(y + 40), "click", "1")
    time.sleep(0.5)
    order = desktop.stacking()
    if desktop.window not in order or dialog not in order or order.index(dialog) < order.index(desktop.window):
        fail("after a click on the main window the dialog is below it: %s" % order)
    wait_for("the focus back on the dialog", lambda: desktop.active() == dialog, timeout=3)

    desktop.key("Escape", dialog)
    wait_for("Esc to close the dialog", lambda: not desktop.screen.windows(VERSION_TITLE), timeout=5)
    if desktop.process.poll() is not None:
        fail("the game ended with the dialog")


def close_by_window_manager_during_dialogs(game):
    def close(desktop):
        desktop.close_by_window_manager()
        desktop.expect_clean_exit()
    close_during_each_dialog(lambda: Desktop(game), X11_DIALOGS, Desktop.key, close)


def fits_a_small_screen(game):
    """At scale 2 a 1920 x 1200 screen is 960 x 600: the window, frame included, fits it."""
    desktop = Desktop(game, size="1920x1200", env={"QT_SCALE_FACTOR": "2"})
    try:
        x, y, w, h = desktop.frame_rect(desktop.window)
        if x < 0 or y < 0 or x + w > 1920 or y + h > 1200:
            fail("the window's frame %dx%d at %d,%d runs off the 1920x1200 screen" % (w, h, x, y))
        desktop.close_by_window_manager()
        desktop.expect_clean_exit()
    finally:
        desktop.stop()


def main():
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import") if shutil.which(tool) is None]
    if missing:
        unavailable("not installed: " + " ".join(missing))
    game = sys.argv[1]
    desktop = Desktop(game)
    try:
        quick_chords_set_periods(desktop)
        version_dialog_stays_with_the_game(desktop)
        desktop.close_by_window_manager()
        desktop.expect_clean_exit()
    finally:
        desktop.stop()
    close_by_window_manager_during_dialogs(game)
    fits_a_small_screen(game)
    print("ok: quick chords, the version dialog with the main window, the window manager's close "
          "during each dialog, the window on a small screen")


if __name__ == "__main__":
    main()
