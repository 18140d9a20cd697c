"""What the end-to-end scripts share: the outcome of a run (fail, unavailable), waiting,
screenshots as images, a display of our own on Xvfb and the game on it, X11 client
messages, the dialogs, and reading the maze's growth and zoom from a screenshot."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

PLAYER = (192, 255, 255)
OPEN = (0, 0, 0)  # an open cell with nobody on it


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


class XvfbGame:
    """The game on a display of its own on Xvfb, with its main window found."""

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
                                   lambda: (self.screen.windows(MAIN_TITLE) or [None])[0],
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


MAIN_TITLE = "Kelmora"
RESULT_TITLE = "Go To Next Stage"
VERSION_TITLE = "バージョン情報 Version Info."
NOTES_TITLE = "著者経歴 Author Carrer"
# Each dialog's key, as xdotool names it, and its window's title.
X11_DIALOGS = (("Escape", RESULT_TITLE), ("v", VERSION_TITLE), ("a", NOTES_TITLE))


class LoggedProcess:
    """A program under test whose messages go to a file of its own: subclasses set
    self.process and self.log (a "w+" temporary file)."""

    def log_tail(self):
        """The last of the program's messages."""
        self.log.seek(0)
        return self.log.read()[-2000:].strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.log.close()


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


CELLS_PER_TICK = 12  # six builder steps, each opening a link and a room


def open_cells(image, centre):
    """Open cells in the 256 x 256 pixels around the centre: at zoom 1, the whole torus once."""
    cx, cy = centre
    return image.count(OPEN, (cx - 128, cy - 128, cx + 128, cy + 128))


def ticks_during(seconds, shoot, centre):
    """Play ticks counted from the maze's growth over about `seconds`."""
    start, before = time.monotonic(), open_cells(shoot(), centre)
    time.sleep(seconds)
    after = open_cells(shoot(), centre)
    return (after - before) / CELLS_PER_TICK, time.monotonic() - start


def expect_period(label, shoot, centre, low, high, seconds=2.0):
    """The tick period, from the growth, lies between low and high milliseconds."""
    ticks, elapsed = ticks_during(seconds, shoot, centre)
    period = 1000.0 * elapsed / ticks if ticks > 0 else float("inf")
    if not low <= period <= high:
        fail("%s: %.1f ticks in %.2f s, a period of %.0f ms, not %g to %g ms" % (label, ticks, elapsed, period, low, high))
    return period


def zoom_at(image, centre):
    """The zoom shown around the player: the width of its row of player pixels."""
    cx, cy = centre
    left, right = cx, cx
    while left > cx - 3 and image.pixel(left - 1, cy) == PLAYER:
        left -= 1
    while right < cx + 3 and image.pixel(right + 1, cy) == PLAYER:
        right += 1
    return right - left + 1 if image.pixel(cx, cy) == PLAYER else 0
