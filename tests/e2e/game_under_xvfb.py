#!/usr/bin/env python3
"""End-to-end runs of the real game under Xvfb: the title over the maze, play, keys,
the result dialog, a clean exit when the window is closed, also while a dialog is open,
and resizing to extreme sizes.

usage: game_under_xvfb.py GAME [--screenshot FILE]
Needs Xvfb, xdotool and ImageMagick's import; without them it is skipped, or fails under
tools/dev test (KELMORA_E2E_REQUIRED=1)."""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PLAYER = (192, 255, 255)
ROCK = (0, 128, 0)
BLACK = (0, 0, 0)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def unavailable(reason):
    """A program or server the test needs is missing or will not start: under tools/dev
    test (KELMORA_E2E_REQUIRED=1) that fails the test; run by hand, it is skipped."""
    if os.environ.get("KELMORA_E2E_REQUIRED") == "1":
        fail("cannot run: " + reason)
    print("skipped: " + reason)
    sys.exit(77)


def wait_for(what, predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    fail("timed out waiting for " + what)


class Screen:
    """A display of our own on Xvfb, with xdotool and screenshots."""

    def __init__(self, size="1280x800"):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.display = ":" + number

    def run(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(args, env=env, capture_output=True, text=True).stdout.strip()

    def windows(self, name):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", "^" + name + "$")
        return [int(w) for w in found.split()]

    def geometry(self, window):
        lines = self.run("xdotool", "getwindowgeometry", str(window)).splitlines()
        x, y = lines[1].split()[1].split(",")
        w, h = lines[2].split()[1].split("x")
        return int(x), int(y), int(w), int(h)

    def shot(self, path=None):
        """The whole screen as rows of RGB tuples."""
        env = dict(os.environ, DISPLAY=self.display)
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env,
                             capture_output=True, check=True).stdout
        if path:
            subprocess.run(["import", "-window", "root", path], env=env, check=True)
        return Image(ppm)

    def close(self):
        self.server.terminate()
        self.server.wait()


class Image:
    def __init__(self, ppm):
        fields, pos = [], 0
        while len(fields) < 4:  # P6, width, height, maxval, separated by white space
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while pos < len(ppm) and not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            fail("screenshot is not an 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def count(self, color, box):
        x0, y0, x1, y1 = box
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if self.pixel(x, y) == color)


def send_client_message(display, window, message_type, data, to_root=False):
    """Sends a 32-bit client message about window: to the window itself, or to the root
    window as a request to the window manager. message_type and the data items that are
    strings are atom names."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    dpy = x11.XOpenDisplay(display.encode())

    def atom(name):
        return x11.XInternAtom(dpy, name.encode(), 0)

    event = ClientMessage(type=33, window=window, format=32, message_type=atom(message_type))  # 33: ClientMessage
    for i, item in enumerate(data):
        event.data[i] = atom(item) if isinstance(item, str) else item
    if to_root:
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotify and SubstructureRedirect
        x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, substructure, ctypes.byref(event))
    else:
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def send_close(display, window):
    """Asks the window to close as a window manager would: WM_DELETE_WINDOW."""
    send_client_message(display, window, "WM_PROTOCOLS", ["WM_DELETE_WINDOW"])


class Game:
    """The game on its own display, with its main window found."""

    def __init__(self, path, wrapper=(), start_timeout=30.0):
        self.screen = Screen()
        self.process = None
        self.runtime = None
        try:
            self.runtime = tempfile.mkdtemp(prefix="kelmora-e2e-")
            env = dict(os.environ, DISPLAY=self.screen.display, QT_QPA_PLATFORM="xcb",
                       XDG_RUNTIME_DIR=self.runtime)
            self.process = subprocess.Popen([*wrapper, path], env=env, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT)
            self.window = wait_for("the game window",
                                   lambda: (self.screen.windows("Kelmora") or [None])[0],
                                   timeout=start_timeout)
            self.left, self.top, self.width, self.height = wait_for(
                "the window's full size",
                lambda: (lambda g: g if g[2] >= 1200 else None)(self.screen.geometry(self.window)))
        except BaseException:
            self.stop()
            raise

    def key(self, name, window=None):
        self.screen.run("xdotool", "windowfocus", "--sync", str(window or self.window))
        self.screen.run("xdotool", "key", name)

    def dialog(self, title):
        return wait_for("the dialog " + title, lambda: (self.screen.windows(title) or [None])[0])

    def close_and_expect_clean_exit(self, timeout=10.0):
        send_close(self.screen.display, self.window)
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("the game did not end after its window closed")
        output = self.process.stdout.read().decode(errors="replace")
        if code != 0:
            fail("the game exited with %d: %s" % (code, output))
        return output

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.screen.close()
        if self.runtime is not None:
            shutil.rmtree(self.runtime, ignore_errors=True)


def play_through(path, screenshot):
    """The title, play, zoom, S, Esc with OK, then closing the window."""
    game = Game(path)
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
        game.key("Return", game.dialog("Go To Next Stage"))
        wait_for("the dialog to close", lambda: not screen.windows("Go To Next Stage"), timeout=5)
        # The new stage is rock again around the title's place, and the title stays away.
        wait_for("a new stage", lambda: screen.shot().count(BLACK, title_box) < 1000, timeout=5)
        game.close_and_expect_clean_exit()
    finally:
        game.stop()


def close_during_each_dialog(start, dialogs, press, close):
    """For each (key, title) of dialogs: a game from start(), past its title, opens the
    dialog with press(game, key); close(game) then closes the main window and expects the
    game to end with exit code 0."""
    for key, title in dialogs:
        game = start()
        try:
            time.sleep(1.0)  # past the title
            press(game, key)
            game.dialog(title)
            close(game)
        finally:
            game.stop()


def close_during_dialogs(path):
    """Closing the main window while each dialog is open ends the game cleanly."""
    dialogs = (("Escape", "Go To Next Stage"), ("v", "バージョン情報 Version Info."), ("a", "著者経歴 Author Carrer"))
    close_during_each_dialog(lambda: Game(path), dialogs, Game.key, Game.close_and_expect_clean_exit)


def extreme_sizes(path):
    """Tiny and huge windows: the game keeps running and shows the player again afterwards."""
    game = Game(path)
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
        game = Game(path)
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
