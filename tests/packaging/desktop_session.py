"""The game as a user starts it on an X11 desktop: Xvfb with the openbox window manager, a
stage played (S, Esc, Return), and the window closed by the window manager."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import (MAIN_TITLE, RESULT_TITLE, Screen, fail, open_cells, send_client_message,  # noqa: E402
                         unavailable, wait_for)

TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import")
# A finished maze opens every room and link of the torus, 32,767 cells, a few of them
# covered by the player, the goal and the aliens; a stage that grows on its own opens
# twelve cells a tick, so only S gets there within seconds.
FINISHED_MAZE_CELLS = 32000
NEW_STAGE_CELLS = 5000


class OpenboxDesktop:
    """Xvfb with openbox on it, with a home and runtime folder of its own for the programs
    it runs. openbox now and then fails to open a display that Xvfb has just announced: a
    start that fails is tried again on a new server."""

    STARTS = 3

    def __init__(self):
        self.processes = []
        failures = []
        for _ in range(self.STARTS):
            self.screen = Screen()
            self.home = tempfile.mkdtemp(prefix="kelmora-desktop-")
            runtime = os.path.join(self.home, "runtime")
            os.mkdir(runtime, 0o700)
            self.env = dict(os.environ, DISPLAY=self.screen.display, HOME=self.home,
                            XDG_CONFIG_HOME=os.path.join(self.home, ".config"), XDG_RUNTIME_DIR=runtime)
            self.env.pop("WAYLAND_DISPLAY", None)
            self.wm = self.start(["openbox", "--sm-disable"])
            if self.window_manager_ready():
                return
            failures.append(self.log_of(self.wm) or "exit code %s" % self.wm.poll())
            self.stop()
        unavailable("openbox did not start in %d tries: %s" % (self.STARTS, "; ".join(failures)))

    def start(self, command, env=(), cwd=None):
        """Runs a program on this desktop, its output in a log file of its own."""
        log = tempfile.TemporaryFile("w+", dir=self.home)
        process = subprocess.Popen(command, env=dict(self.env, **dict(env)), cwd=cwd, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        process.log = log
        self.processes.append(process)
        return process

    @staticmethod
    def log_of(process):
        process.log.seek(0)
        return process.log.read()[-3000:].strip()

    def window_manager_ready(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self.screen.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
            if self.wm.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def main_window(self, process, timeout=30.0):
        """The game's main window, once the window manager has framed it."""
        def framed():
            if process.poll() is not None:
                fail("the game ended with exit code %d before its window showed: %s"
                     % (process.returncode, self.log_of(process)))
            for window in self.screen.windows(MAIN_TITLE):
                if "=" in self.screen.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS"):
                    return window
            return None
        return wait_for("the game's window", framed, timeout=timeout)

    def centre(self, window):
        lines = self.screen.run("xwininfo", "-id", str(window)).splitlines()
        value = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in lines if ":" in line}
        return (int(value["Absolute upper-left X"]) + int(value["Width"]) // 2,
                int(value["Absolute upper-left Y"]) + int(value["Height"]) // 2)

    def key(self, window, name):
        self.screen.run("xdotool", "windowfocus", "--sync", str(window))
        self.screen.run("xdotool", "key", name)

    def close_window(self, window):
        """Asks openbox to close the window, as its close box does: openbox sends the window
        WM_DELETE_WINDOW. No timestamp; the request comes from a pager or the user (2)."""
        send_client_message(self.screen.display, window, "_NET_CLOSE_WINDOW", [0, 2], to_root=True)

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            process.log.close()
        self.processes = []
        self.screen.close()
        shutil.rmtree(self.home, ignore_errors=True)


def require_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        unavailable("not installed: " + " ".join(missing))


def play_one_stage(desktop, window):
    """S finishes the maze (pressed during the title, the first play tick takes it), Esc
    gives up the stage, and Return in the result dialog starts a new one."""
    centre = desktop.centre(window)
    desktop.key(window, "s")
    wait_for("S to finish the maze", lambda: open_cells(desktop.screen.shot(), centre) >= FINISHED_MAZE_CELLS,
             timeout=15)
    desktop.key(window, "Escape")
    dialog = wait_for("the result dialog", lambda: (desktop.screen.windows(RESULT_TITLE) or [None])[0])
    desktop.key(dialog, "Return")
    wait_for("the result dialog to close", lambda: not desktop.screen.windows(RESULT_TITLE))
    wait_for("a new stage", lambda: open_cells(desktop.screen.shot(), centre) < NEW_STAGE_CELLS)


def close_and_expect_clean_exit(desktop, process, window, timeout=15.0):
    desktop.close_window(window)
    try:
        code = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("the game did not end after the window manager closed its window")
    if code != 0:
        fail("the game exited with %d: %s" % (code, desktop.log_of(process)))
