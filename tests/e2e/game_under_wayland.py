#!/usr/bin/env python3
"""End-to-end runs of the real game on native Wayland: a headless sway (pixman renderer),
the game with QT_QPA_PLATFORM=wayland, keys from our own virtual keyboard (the standard
keymap of a physical keyboard, US and French layouts, and a keymap with letters on the
digit row's codes, as on-screen keyboards upload), screenshots with grim. The main window
floats, as on GNOME or KDE. Checked: the title then the maze, the zoom keys, a quick
chord, S, Esc and Return, the version dialog staying above the main window after the main
window is focused, and closing the window during each dialog ends the game with 0.

usage: game_under_wayland.py GAME
Needs sway, swaymsg, grim and Qt's Wayland platform; without them it is skipped, or fails
under tools/dev test.
sway refuses to run as root: as root it runs as the user nobody, in a runtime
directory of its own that the game, running as the test's user, can reach."""
import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (MAIN_TITLE, NOTES_TITLE, OPEN, RESULT_TITLE, VERSION_TITLE, Image,  # noqa: E402
                         close_during_each_dialog, expect_period, fail, open_cells, unavailable, wait_for, zoom_at)
from virtual_keyboard import VirtualKeyboard, letters_keymap, standard_keymap  # noqa: E402

SWAY_CONFIG = """\
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
default_border normal
for_window [title="^Kelmora$"] floating enable
"""


def missing_parts():
    missing = [tool for tool in ("sway", "swaymsg", "grim") if shutil.which(tool) is None]
    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        missing.append("Qt's Wayland platform (qt6-wayland)")
    return missing


class Compositor:
    """A headless sway on a socket of its own."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="kelmora-wayland-")
        os.chmod(self.top, 0o755)
        self.runtime = os.path.join(self.top, "sway")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        command = ["sway", "-c", config]
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in (self.runtime, config):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.log = open(os.path.join(self.top, "sway.log"), "w+")
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.socket = wait_for("the compositor's socket", lambda: self._find("wayland-[0-9]"), timeout=10)
            self.ipc = wait_for("the compositor's IPC socket", lambda: self._find("sway-ipc.*.sock"), timeout=10)
        except BaseException:
            self.stop()
            raise

    def _find(self, pattern):
        if self.process.poll() is not None:
            self.log.seek(0)
            unavailable("sway cannot start here (exit code %d): %s"
                        % (self.process.returncode, self.log.read()[-2000:]))
        found = [p for p in glob.glob(os.path.join(self.runtime, pattern)) if not p.endswith(".lock")]
        return found[0] if found else None

    def client_env(self):
        """A Wayland client's environment: the compositor's socket by its path, and a
        runtime directory of the client's own."""
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.top)
        return dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="wayland")

    def msg(self, *args):
        result = subprocess.run(["swaymsg", "-s", self.ipc, *args], capture_output=True, text=True)
        return result.stdout

    def windows(self):
        """The floating windows in stacking order (the last is on top): title, content rect, focused."""
        tree = json.loads(self.msg("-t", "get_tree"))
        found = []

        def walk(node):
            for child in node.get("floating_nodes", []):
                rect, inner = child["rect"], child["window_rect"]
                found.append((child.get("name"), (rect["x"] + inner["x"], rect["y"] + inner["y"],
                                                  inner["width"], inner["height"]), child.get("focused")))
            for child in node.get("nodes", []):
                walk(child)
        walk(tree)
        return found

    def window(self, title):
        return next((w for w in self.windows() if w[0] == title), None)

    def shot(self):
        if not hasattr(self, "grim_env"):
            self.grim_env = self.client_env()
            first = subprocess.run(["grim", "-t", "ppm", "-"], env=self.grim_env, capture_output=True)
            if first.returncode != 0:
                unavailable("grim cannot take a screenshot here: " + first.stderr.decode(errors="replace"))
        ppm = subprocess.run(["grim", "-t", "ppm", "-"], env=self.grim_env, capture_output=True, check=True).stdout
        return Image(ppm)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()
        shutil.rmtree(self.top, ignore_errors=True)


class Game:
    def __init__(self, compositor, path):
        self.compositor = compositor
        self.process = subprocess.Popen([path], env=compositor.client_env(), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.keyboard = None
        try:
            wait_for("the game window", lambda: compositor.window(MAIN_TITLE), timeout=30)
            self.rect = wait_for("the game window in its place", self._settled_rect)
            self.keyboard = VirtualKeyboard(compositor.socket)
            self.keyboard.upload_keymap(standard_keymap("us"))
        except BaseException:
            self.stop()
            raise

    def _settled_rect(self):
        """The window's content rect once its size is the game's and it has stopped moving."""
        first = self.compositor.window(MAIN_TITLE)[1]
        time.sleep(0.2)
        second = self.compositor.window(MAIN_TITLE)[1]
        return second if first == second and second[2] >= 1200 else None

    def centre(self):
        x, y, w, h = self.rect
        return x + w // 2, y + h // 2

    def press(self, chord):
        self.keyboard.chord(chord)

    def dialog(self, title):
        return wait_for("the dialog " + title, lambda: self.compositor.window(title), timeout=5)

    def close_and_expect_clean_exit(self):
        self.compositor.msg('[title="^%s$"] kill' % MAIN_TITLE)
        try:
            code = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("the game did not end after its window was closed")
        if code != 0:
            fail("the game exited with %d: %s" % (code, self.process.stdout.read().decode(errors="replace")))

    def stop(self):
        if self.keyboard is not None:
            self.keyboard.close()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def play_through(compositor, path):
    game = Game(compositor, path)
    try:
        shot = compositor.shot
        centre = game.centre()
        x, y, _, _ = game.rect
        title_box = (x + 440, y + 140, x + 760, y + 265)  # around the big "Kelmora" line
        wait_for("the title over the maze", lambda: shot().count(OPEN, title_box) >= 3000, timeout=3)
        wait_for("the title to go", lambda: shot().count(OPEN, title_box) < 1000, timeout=5)

        for chord, layout, zoom in (("3", "us", 3), ("K3", "fr", 2), ("1", "us", 1)):
            game.keyboard.upload_keymap(standard_keymap(layout))
            game.press(chord)  # on the French layout the key of 2 is é, a letter
            wait_for("zoom %d from %s on the %s layout" % (zoom, chord, layout),
                     lambda: zoom_at(shot(), centre) == zoom, timeout=3)

        game.press("Ctrl+9")
        time.sleep(0.3)
        expect_period("Ctrl+9 at the default period", shot, centre, 450, float("inf"))

        # S on the key code of 1, as a keymap uploaded by an on-screen keyboard has it.
        game.keyboard.upload_keymap(letters_keymap(["Escape", "s"]))
        game.press("K2")
        wait_for("S to finish the maze", lambda: open_cells(shot(), centre) >= 32000, timeout=3)
        if zoom_at(shot(), centre) != 1:
            fail("S on the key code of 1 changed the zoom")

        game.keyboard.upload_keymap(standard_keymap("us"))
        game.press("Esc")
        game.dialog(RESULT_TITLE)
        game.press("Return")
        wait_for("the result dialog to close", lambda: compositor.window(RESULT_TITLE) is None, timeout=5)
        wait_for("a new stage", lambda: open_cells(shot(), centre) < 3000, timeout=5)

        version_dialog_stays_above(game)
        game.press("Esc")
        wait_for("Esc to close the dialog", lambda: compositor.window(VERSION_TITLE) is None, timeout=5)
        game.press("V")
        game.dialog(VERSION_TITLE)
        game.close_and_expect_clean_exit()
    finally:
        game.stop()


def version_dialog_stays_above(game):
    """After the main window takes the focus, the dialog is above it again, shown and focused."""
    compositor = game.compositor
    game.press("V")
    game.dialog(VERSION_TITLE)
    compositor.msg('[title="^%s$"] focus' % MAIN_TITLE)

    def dialog_on_top_with_focus():
        windows = compositor.windows()
        return windows and windows[-1][0] == VERSION_TITLE and windows[-1][2]
    wait_for("the dialog above the main window, focused", dialog_on_top_with_focus, timeout=3)
    _, (x, y, w, h), _ = compositor.window(VERSION_TITLE)
    face = compositor.shot().pixel(x + 6, y + h - 6)  # beside the OK button
    if max(face) - min(face) > 16 or min(face) < 160:  # the dialog's light grey, not the maze
        fail("the dialog's window does not show the dialog: %s" % (face,))


def close_during_dialogs(compositor, path):
    dialogs = (("Esc", RESULT_TITLE), ("V", VERSION_TITLE), ("A", NOTES_TITLE))
    close_during_each_dialog(lambda: Game(compositor, path), dialogs, Game.press, Game.close_and_expect_clean_exit)


def signals_end_it_with_the_compositor_stopped(compositor, path):
    """SIGTERM, SIGINT and SIGHUP end the game promptly even while the compositor never answers."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        game = Game(compositor, path)
        try:
            time.sleep(1.0)
            compositor.process.send_signal(signal.SIGSTOP)
            time.sleep(0.5)
            game.process.send_signal(number)
            try:
                code = game.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                fail("%s did not end the game while the compositor was stopped" % number.name)
            if code not in (0, -number):
                fail("%s with the compositor stopped: exit code %d" % (number.name, code))
        finally:
            compositor.process.send_signal(signal.SIGCONT)
            game.stop()


def main():
    missing = missing_parts()
    if missing:
        unavailable("not installed: " + ", ".join(missing))
    path = sys.argv[1]
    compositor = Compositor()
    try:
        play_through(compositor, path)
        close_during_dialogs(compositor, path)
        signals_end_it_with_the_compositor_stopped(compositor, path)
    finally:
        compositor.stop()
    print("ok: title, zoom on US and French layouts, a quick chord, S from an uploaded keymap, "
          "Esc and Return, the version dialog above the focused main window, closing during each dialog, "
          "signals with the compositor stopped")


if __name__ == "__main__":
    main()
