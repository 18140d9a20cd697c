#!/usr/bin/env python3
"""The game's three dialogs on a headless GNOME (gnome-shell) or KDE (kwin_wayland), native
Wayland, with the compositor's output at scales 1 and 2 (see desktops.py). For each dialog,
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

gnome-shell maximises the main window at scale 2 (it nearly fills the 960 x 540 logical
pixels), so there it stays where it is.

usage: dialogs_on_desktops.py GAME --desktop gnome-shell|kwin
Needs the desktop's programs, python3-dbus and python3-gi (Debian's python3). Without them
it is skipped (exit 77), or fails when KELMORA_E2E_REQUIRED=1."""
import faulthandler
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktops  # noqa: E402
from e2e_support import MAIN_TITLE, NOTES_TITLE, RESULT_TITLE, VERSION_TITLE, LoggedProcess, fail, unavailable  # noqa: E402

# (key that opens it, title, key that then closes it)
DIALOGS = (("Esc", RESULT_TITLE, "Return"), ("V", VERSION_TITLE, "Esc"), ("A", NOTES_TITLE, "Esc"))
SCALES = (1, 2)
CLOSES = ("close box", "compositor")
CENTRE_TOLERANCE = 4  # device pixels
QUICK_CLICK = 0.02  # seconds from press to release
CLICK_TAKEN = 0.3  # seconds
TIME_LIMIT = 280  # seconds, within CTest's timeout, so that a hang still cleans up


def centre(rect):
    x, y, width, height = rect
    return x + width / 2, y + height / 2


def inside(point, rect):
    x, y, width, height = rect
    return x <= point[0] < x + width and y <= point[1] < y + height


class Game(LoggedProcess):
    """The game on the desktop, its messages in a file."""

    def __init__(self, desktop, path, work):
        self.desktop = desktop
        self.log = tempfile.TemporaryFile("w+", dir=work)
        self.started = time.monotonic()
        self.process = subprocess.Popen([path], env=desktop.client_env(), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def check_running(self):
        if self.process.poll() is not None:
            raise desktops.Unavailable("the game ended with exit code %d: %s" % (self.process.returncode, self.log_tail()))

    def wait(self, what, predicate, timeout):
        return desktops.wait_until(what, predicate, timeout, check=self.check_running, interval=0.1)

    def windows(self):
        return {w.title: w for w in self.desktop.stacking()}

    def settled(self, title):
        """The window once it has stopped moving."""
        first = self.windows().get(title)
        time.sleep(0.15)
        second = self.windows().get(title)
        return second if first and second and first.frame == second.frame else None



def centring(dialog, main, area):
    """Per axis, the dialog's frame centre less the main window's, and less where it belongs:
    centred over the main window, kept inside the work area (as near the corner as the main
    window is, a dialog centred over it can run off the area). None on an axis on which
    the dialog does not fit the work area."""
    found = []
    for axis in (0, 1):
        start, size, low, room = dialog.frame[axis], dialog.frame[axis + 2], area[axis], area[axis + 2]
        over = main.frame[axis] + main.frame[axis + 2] / 2
        if size > room:
            found.append(None)
            continue
        belongs = min(max(over - size / 2, low), low + room - size)
        found.append((start + size / 2 - over, start - belongs))
    return found


def on_top_with_focus(desktop, title):
    """The stacking order once the dialog is on top, focused and, where the compositor tells,
    not a modal dialog; else None."""
    windows = desktop.stacking()
    top = windows[-1] if windows else None
    if top is None or top.title != title or not top.focused or top.kind == "modal_dialog":
        return None
    return windows


def steady(desktop, game, title, failures, when, timeout=3.0):
    """Waits up to 3 s for the dialog to be on top, focused and, where the compositor
    tells, no longer a modal dialog to it; true if it is, else a failure."""
    try:
        return game.wait("the dialog on top with the focus " + when, lambda: on_top_with_focus(desktop, title), timeout)
    except desktops.Unavailable:
        windows = desktop.stacking()
        failures.append("3 s %s the dialog is not on top, focused and no longer modal to the compositor; "
                        "bottom to top: %s" % (when, ", ".join(
                            "%s%s%s" % (w.title, " (focused)" if w.focused else "",
                                        " (%s)" % w.kind if w.kind != "normal" else "") for w in windows)))
        return False


def close_box(desktop, game, dialog_title):
    """The centre of the main window's close box, seen in a screenshot."""
    windows = game.windows()
    main, dialog = windows[MAIN_TITLE], windows.get(dialog_title)
    found = desktops.close_button(desktop.shot(), main.content or main.frame)
    if found is None:
        raise desktops.Unavailable("no close box in the main window's title bar at %s" % (main.frame,))
    if not inside(found, main.frame) or (dialog is not None and inside(found, dialog.frame)):
        raise desktops.Unavailable("the close box found at %s is not the main window's" % (found,))
    return found


def one_dialog(desktop, path, work, key, title, dismiss, close):
    """One game: the dialog's place, its stacking and focus after a click on the main window,
    a key to it, and the close during it. Returns the figures and the failures."""
    failures, figures = [], {}
    game = Game(desktop, path, work)
    try:
        dialog_in_game(desktop, game, key, title, dismiss, close, figures, failures)
    except (desktops.Unavailable, desktops.DBusException) as error:
        failures.append("%s\n%s" % (error, desktop.log_tail()))
    finally:
        game.stop()
    return figures, failures


def dialog_in_game(desktop, game, key, title, dismiss, close, figures, failures):
    """The checks of one_dialog in its game, the figures and failures added to the given ones."""
    game.wait("the main window", lambda: game.settled(MAIN_TITLE), 30)
    area = desktop.work_area()
    desktop.move_window(MAIN_TITLE, area[0], area[1])
    game.wait("the main window after the move", lambda: game.settled(MAIN_TITLE), 5)
    time.sleep(max(0.0, game.started + 1.0 - time.monotonic()))  # past the title
    desktop.press(key)
    dialog = game.wait("the dialog " + title, lambda: game.settled(title), 5)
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
        raise desktops.Unavailable("the dialog covers the main window's corner: %s" % (dialog.frame,))
    desktop.click(*point)
    # The compositor takes the click in its own time: a look at once could still see
    # the dialog as it was before.
    time.sleep(CLICK_TAKEN)
    figures["back"] = steady(desktop, game, title, failures, "after a click on the main window",
                             timeout=3.0 - CLICK_TAKEN)
    desktop.press(dismiss)
    try:
        game.wait("%s to close the dialog" % dismiss, lambda: title not in game.windows(), 3)
    except desktops.Unavailable:
        failures.append("%s did not reach the dialog: it is still open" % dismiss)
    else:
        desktop.press(key)
        game.wait("the dialog %s again" % title, lambda: game.settled(title), 5)
        steady(desktop, game, title, failures, "after it showed again")

    if close == "close box":
        # A quick click: the press focuses the main window, which brings the dialog
        # back before the release.
        desktop.click(*close_box(desktop, game, title), hold=QUICK_CLICK)
    else:
        desktop.close_window(MAIN_TITLE)
    closed = time.monotonic()
    try:
        code = game.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        failures.append("the game did not end within 10 s of the %s's close" % close)
        return
    figures["exit"] = (code, time.monotonic() - closed)
    if code != 0:
        failures.append("after the %s's close the game ended with exit code %d: %s" % (close, code, game.log_tail()))


def describe_centring(centring):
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


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: ended by SIGTERM"))
    signal.signal(signal.SIGALRM, lambda *_: (faulthandler.dump_traceback(all_threads=True), sys.exit(
        "FAIL: the test ran out of time")))
    signal.alarm(TIME_LIMIT)
    if len(sys.argv) != 4 or sys.argv[2] != "--desktop" or sys.argv[3] not in ("gnome-shell", "kwin"):
        sys.exit("usage: dialogs_on_desktops.py GAME --desktop gnome-shell|kwin")
    path, kind = sys.argv[1], sys.argv[3]
    missing = desktops.missing_python_modules()
    if missing:
        unavailable("not installed: " + missing)
    classes = {"gnome-shell": desktops.GnomeShell, "kwin": desktops.KWin}
    work = tempfile.mkdtemp(prefix="kelmora-dialogs-")
    try:
        failures = desktop_cases(classes[kind], kind, path, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        fail("the dialogs misbehave:\n" + "\n".join(failures))
    print("ok: %s: every dialog centred, on top and focused after a click on the main window, "
          "and closing during it ends the game with 0, at scales %s" % (kind, " and ".join(map(str, SCALES))))


def desktop_cases(desktop_class, kind, path, work):
    """Every dialog at every scale, one desktop session per scale; the failures."""
    failures, turn = [], 0
    for scale in SCALES:
        started = time.monotonic()
        try:
            desktop = desktop_class(scale=scale)
        except desktops.Unavailable as error:
            unavailable("%s at scale %s: %s" % (kind, scale, error))
        try:
            for key, title, dismiss in DIALOGS:
                close = CLOSES[turn % len(CLOSES)]
                turn += 1
                label = "%s scale %d %s" % (kind, scale, title)
                game_time = time.monotonic()
                figures, found = one_dialog(desktop, path, work, key, title, dismiss, close)
                failures += ["%s: %s" % (label, f) for f in found]
                print("%s: %s (%s); %s; closed by the %s: %s; %.1f s" % (
                    label, describe_centring(figures.get("centring")), figures.get("frames", "-"),
                    "on top with the focus after the click" if figures.get("back") else "not back after the click",
                    close, "exit code %d after %.2f s" % figures["exit"] if "exit" in figures else "no exit",
                    time.monotonic() - game_time))
        finally:
            desktop.stop()
        print("%s scale %d: %.1f s" % (kind, scale, time.monotonic() - started))
    return failures


if __name__ == "__main__":
    main()
