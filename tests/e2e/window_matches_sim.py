#!/usr/bin/env python3
"""The real window shows what the simulator renders: a scripted game in the real main
window, with real key events, against kelmora-sim's frame for the same entropy, keys and
ticks, byte for byte.

Under Xvfb (the default): one screenshot at the end, at QT_SCALE_FACTOR 1, 1.5 and 2. On a
headless Wayland desktop (--desktop mutter, gnome-shell or kwin; see desktops.py): the
compositor scales its output by 1, 2 and 1.5 (mutter and gnome-shell with their framebuffer
scaling; KWin also by 1.25); the game pauses at several ticks, and each pause is a screenshot of
the whole output whose view area is compared. The view draws on its own Wayland surface,
and at scale 1 once more through Qt's backing store (the way it takes where it cannot make
that surface). The keys go through the compositor's input. Where the compositor cannot
tell where the window is (plain mutter), the view is found in the screenshot by the
simulator's rows.

usage: window_matches_sim.py SCRIPTED-WINDOW KELMORA-SIM [--desktop xvfb|mutter|gnome-shell|kwin]
Needs Xvfb, xdotool and ImageMagick's import; or the desktop's programs, python3-dbus
and python3-gi. Without them it is skipped (exit 77), or fails when KELMORA_E2E_REQUIRED=1.
With KELMORA_E2E_KEEP=DIR, the Wayland screenshots are kept in DIR as PPM files."""
import faulthandler
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktops  # noqa: E402
from e2e_support import MAIN_TITLE, Image, LoggedProcess, Screen, fail, unavailable  # noqa: E402

TICKS = 140
# (tick, xdotool's name, kelmora-sim's name): a move pressed in the title phase, zoom
# changes both ways (so the strips no cell covers are drawn after another zoom), S, modes.
SCRIPT = [(5, "Right", "Right"), (45, "2", "2"), (50, "s", "S"), (60, "w", "W"), (70, "3", "3"),
          (80, "Down", "Down"), (90, "n", "N"), (100, "1", "1"), (110, "2", "2"), (125, "f", "F")]
# Window sizes in Qt's pixels, odd ones too; each scale gives a whole number of device pixels.
CASES = [("1", 641, 481), ("1.5", 402, 302), ("2", 321, 241)]
# On Wayland: the compositor's scale, the window's size and the ways the view draws (its own
# surface, Qt's backing store); the ticks of the screenshots, all past the title (which the
# simulator does not draw), after zoom changes, walks and S.
OWN, BACKING_STORE = "own surface", "backing store"
WAYLAND_CASES = [(1, 641, 481, (OWN, BACKING_STORE)), (2, 321, 241, (OWN,))]
# Logical sizes whose device sizes are whole: mutter scales a surface to its logical size times
# the scale, fractions of a device pixel and all. It places it so too: at 1.25 a window whose
# logical position is not a multiple of 4 lies between device pixels, where its rows or
# columns blend (one in three of them with this window's place), so mutter is held to 1.5.
FRACTIONAL = [(1.25, 512, 384, (OWN,)), (1.5, 428, 322, (OWN,))]
FRACTIONAL_CASES = {"kwin": FRACTIONAL, "mutter": FRACTIONAL[1:], "gnome-shell": FRACTIONAL[1:]}
PAUSES = [41, 48, 55, 72, 96, 112, 140]
TIME_LIMIT = 280  # seconds, within CTest's timeout, so that a hang still cleans up


def read_image(path):
    with open(path, "rb") as f:
        return Image(f.read())


def sim_frame(sim, work, ticks, device, scale):
    frame = os.path.join(work, "sim-%s-%d.ppm" % (scale, ticks))
    sim_keys = [arg for tick, _, name in SCRIPT for arg in ("--key", "%d:%s" % (tick, name))]
    subprocess.run([sim, "--ticks", str(ticks), *sim_keys, "--render", device, "--scale", str(scale),
                    "--frame-out", frame], check=True, capture_output=True, timeout=60)
    return read_image(frame)


def edge_strips(image, widest=8):
    """How many columns at the right edge and rows at the bottom are wholly black: in the
    simulator's frame, the strips that no whole cell covers."""
    row = image.width * 3
    black_row = b"\0" * row
    rows = 0
    while rows < widest and image.data[(image.height - 1 - rows) * row:(image.height - rows) * row] == black_row:
        rows += 1
    columns = 0
    while columns < widest and all(image.pixel(image.width - 1 - columns, y) == (0, 0, 0) for y in range(image.height)):
        columns += 1
    return columns, rows


def difference(window, expected):
    """None if the pictures are the same, else what differs and where."""
    if window.data == expected.data:
        return None
    row = expected.width * 3
    strip_columns, strip_rows = edge_strips(expected)
    rows, in_strips, elsewhere, first = 0, 0, 0, None
    for y in range(expected.height):
        ours, theirs = window.data[y * row:(y + 1) * row], expected.data[y * row:(y + 1) * row]
        if ours == theirs:
            continue
        rows += 1
        for x in range(expected.width):
            if ours[3 * x:3 * x + 3] != theirs[3 * x:3 * x + 3]:
                first = first or (x, y)
                if x >= expected.width - strip_columns or y >= expected.height - strip_rows:
                    in_strips += 1
                else:
                    elsewhere += 1
    x, y = first
    return ("%d of %d rows differ; %d pixels in the edge strips no cell covers (%d columns, %d rows), %d elsewhere; "
            "the first at (%d, %d): window %s, simulator %s; rows over 95%% black: window %d, simulator %d"
            % (rows, expected.height, in_strips, strip_columns, strip_rows, elsewhere, x, y, window.pixel(x, y),
               expected.pixel(x, y), black_rows(window), black_rows(expected)))


def black_rows(image):
    rows = 0
    for y in range(image.height):
        line = image.data[y * image.width * 3:(y + 1) * image.width * 3]
        black = sum(1 for i in range(0, len(line), 3) if line[i:i + 3] == b"\0\0\0")
        rows += black > 0.95 * image.width
    return rows


def crop(shot, x, y, width, height):
    data = b"".join(shot.data[3 * ((y + r) * shot.width + x):3 * ((y + r) * shot.width + x + width)]
                    for r in range(height))
    return Image(b"P6\n%d %d\n255\n" % (width, height) + data)


def xvfb_cases(window_program, sim, work):
    if any(shutil.which(tool) is None for tool in ("Xvfb", "xdotool", "import")):
        unavailable("not installed: " + " ".join(t for t in ("Xvfb", "xdotool", "import") if shutil.which(t) is None))
    screen = Screen()
    try:
        for scale, width, height in CASES:
            shot = os.path.join(work, "window-%s.ppm" % scale)
            env = dict(os.environ, DISPLAY=screen.display, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=scale,
                       XDG_RUNTIME_DIR=work)
            keys = ["%d:%s" % (tick, name) for tick, name, _ in SCRIPT]
            run = subprocess.run([window_program, str(width), str(height), str(TICKS), shot, *keys],
                                 env=env, capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                fail("scale %s: the window run failed: %s" % (scale, run.stderr.strip()))
            device = run.stdout.strip().splitlines()[-1]
            window, expected = read_image(shot), sim_frame(sim, work, TICKS, device, scale)
            if (window.width, window.height) != (expected.width, expected.height):
                fail("scale %s: the window is %dx%d, the frame %dx%d" %
                     (scale, window.width, window.height, expected.width, expected.height))
            differs = difference(window, expected)
            if differs:
                fail("scale %s: %s" % (scale, differs))
            print("scale %s: %s device pixels, identical" % (scale, device))
    finally:
        screen.close()


class ScriptedWindow(LoggedProcess):
    """kelmora-scripted-window in its paused mode, on a desktop: its lines as they come."""

    def __init__(self, program, desktop, width, height, way, work):
        keys = ["%d:%s" % (tick, name) for tick, _, name in SCRIPT]
        self.log = tempfile.TemporaryFile("w+", dir=work)  # Qt's messages, however many
        options = ["--backing-store"] if way == BACKING_STORE else []
        self.process = subprocess.Popen(
            [program, *options, "--pause", ",".join(map(str, PAUSES)), str(width), str(height), str(TICKS), *keys],
            env=desktop.client_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.split())
        self.lines.put(None)

    def next(self, timeout=60):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return ["timeout"]

    def answer(self):
        self.process.stdin.write("go\n")
        self.process.stdin.flush()



def told_view(desktop, shot, expected):
    """(x, y) of the view where the compositor tells it: KWin's surface is the view, KWin
    drawing the title bar; at a fractional scale, where the rectangle told is rounded from
    logical pixels, the nearby place where the most of the simulator's rows are. Else None,
    and the window's frame as a box to look in (on gnome-shell, where the frame holds Qt's
    own title bar), or None."""
    windows = desktop.windows()
    if windows is None:
        return None, None
    found = [rect for title, rect, _ in windows if title == MAIN_TITLE]
    if not found:
        return None, None
    x, y, width, height = found[-1]
    if abs(width - expected.width) <= 1 and abs(height - expected.height) <= 1:
        if desktop.scale == int(desktop.scale):
            return (x, y), None
        return max(((x + dx, y + dy) for dx in range(-2, 3) for dy in range(-2, 3)),
                   key=lambda at: rows_in_place(shot, expected, *at)), None
    return None, (x, y, x + width, y + height)


def rows_in_place(shot, frame, x, y):
    """How many of frame's rows the screenshot has whole at (x, y)."""
    if x < 0 or y < 0 or x + frame.width > shot.width or y + frame.height > shot.height:
        return -1
    row = frame.width * 3
    return sum(1 for r in range(frame.height)
               if shot.data[3 * ((y + r) * shot.width + x):3 * ((y + r) * shot.width + x) + row]
               == frame.data[r * row:(r + 1) * row])


def wayland_case(desktop, window_program, sim, work, scale, width, height, way):
    """The screenshots of one scripted game: [(tick, None or what differs)]."""
    shots = []  # (tick, screenshot, simulator's frame, view's position told, box to look in)
    window = ScriptedWindow(window_program, desktop, width, height, way, work)
    label = "%s scale %s, %s" % (desktop.name, scale, way)
    try:
        line = window.next()
        if not line or line[0] != "shown":
            fail("%s: the window did not show: %s %s" % (label, line, window.log_tail()))
        window.answer()
        while True:
            line = window.next()
            if line is None:
                break
            if line[0] == "key":
                desktop.press(line[2])
            elif line[0] == "ready":
                tick = int(line[1])
                time.sleep(0.1)
                shot = desktop.shot()
                expected = sim_frame(sim, work, tick, line[2], scale)
                shots.append((tick, shot, expected, *told_view(desktop, shot, expected)))
                window.answer()
            elif line[0] == "timeout":
                fail("%s: no word from the window in 60 s" % label)
        code = window.process.wait(timeout=10)
        if code != 0:
            fail("%s: the window run failed (%d): %s" % (label, code, window.log_tail()))
        if len(shots) != len(PAUSES):
            fail("%s: %d screenshots of %d" % (label, len(shots), len(PAUSES)))
    finally:
        window.stop()

    # Where the compositor does not tell, the view is where the most of the simulator's rows
    # are found in any of the screenshots: the window does not move between them.
    found = None
    for _, shot, expected, told, box in shots:
        if told is None:
            located = desktops.find_frame(shot, expected, box)
            if located and (found is None or located[2] > found[2]):
                found = located
    results = []
    for tick, shot, expected, told, _ in shots:
        keep = os.environ.get("KELMORA_E2E_KEEP")
        if keep:
            name = "%s-%s-%s-%d.ppm" % (desktop.name, scale, way.replace(" ", "-"), tick)
            with open(os.path.join(keep, name), "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (shot.width, shot.height) + shot.data)
        if told:
            (x, y), how = told, "told by %s" % desktop.name
        elif found:
            x, y, how = found[0], found[1], "found by its rows"
        else:
            results.append((tick, "the view is nowhere in the screenshots: no row of the simulator's frames is"))
            continue
        if x + expected.width > shot.width or y + expected.height > shot.height:
            results.append((tick, "the view at (%d, %d) is not wholly on the output" % (x, y)))
            continue
        differs = difference(crop(shot, x, y, expected.width, expected.height), expected)
        results.append((tick, differs))
        print("%s tick %d: view %dx%d at (%d, %d), %s: %s"
              % (label, tick, expected.width, expected.height, x, y, how, differs or "identical"))
    return results


def wayland_cases(kind, window_program, sim, work):
    classes = {"mutter": desktops.Mutter, "gnome-shell": desktops.GnomeShell, "kwin": desktops.KWin}
    failures = []
    for scale, width, height, ways in WAYLAND_CASES + FRACTIONAL_CASES.get(kind, []):
        try:
            desktop = classes[kind](scale=scale)
        except desktops.Unavailable as error:
            unavailable("%s at scale %s: %s" % (kind, scale, error))
        try:
            for way in ways:
                started = time.monotonic()
                results = wayland_case(desktop, window_program, sim, work, scale, width, height, way)
                failures += ["%s scale %s, %s, tick %d: %s" % (kind, scale, way, tick, differs)
                             for tick, differs in results if differs]
                print("%s scale %s, %s: %d screenshots, %d identical, %.1f s"
                      % (kind, scale, way, len(results), sum(1 for _, d in results if not d),
                         time.monotonic() - started))
        except (desktops.Unavailable, desktops.DBusException) as error:
            fail("%s at scale %s: %s\n%s" % (kind, scale, error, desktop.log_tail()))
        finally:
            desktop.stop()
    if failures:
        fail("the window does not show the simulator's frame:\n" + "\n".join(failures))


def give_up(signum, frame):
    """Past the time limit: where each thread is, then the clean-up of every finally."""
    faulthandler.dump_traceback(all_threads=True)
    raise TimeoutError("the test ran out of time")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: ended by SIGTERM"))
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(TIME_LIMIT)
    window_program, sim = sys.argv[1], sys.argv[2]
    kind = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--desktop" else "xvfb"
    work = tempfile.mkdtemp(prefix="kelmora-match-")
    try:
        if kind == "xvfb":
            xvfb_cases(window_program, sim, work)
        else:
            missing = desktops.missing_python_modules()
            if missing:
                unavailable("not installed: " + missing)
            wayland_cases(kind, window_program, sim, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
