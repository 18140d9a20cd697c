"""Programs the end-to-end checks start: short commands with a time limit, and programs
under test with their messages in a file of their own."""
import subprocess
import tempfile
from typing import IO, Dict, Optional, Sequence

from .outcome import fail

COMMAND_TIMEOUT = 60.0  # seconds for a short command (xdotool, xprop, grim...), even under load


def run(args: Sequence[str], env: Optional[Dict[str, str]] = None, timeout: float = COMMAND_TIMEOUT,
        check: bool = False) -> subprocess.CompletedProcess:
    """Runs a short command to its end, its output captured as text; a command that
    hangs fails the check."""
    try:
        return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout, check=check)
    except subprocess.TimeoutExpired:
        fail("%s did not finish in %.0f s" % (args[0], timeout))


def run_binary(args: Sequence[str], env: Optional[Dict[str, str]] = None,
               timeout: float = COMMAND_TIMEOUT) -> subprocess.CompletedProcess:
    """As run(), its output as bytes (a screenshot)."""
    try:
        return subprocess.run(list(args), env=env, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("%s did not finish in %.0f s" % (args[0], timeout))


def end(process: Optional[subprocess.Popen], grace: float = 10.0) -> None:
    """Ends a program: SIGTERM, then SIGKILL if it is still there after `grace` seconds."""
    if process is None:
        return
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
    process.wait()


def kill(process: Optional[subprocess.Popen]) -> None:
    if process is not None:
        if process.poll() is None:
            process.kill()
        process.wait()


def state(pid: int) -> str:
    """The process's state letter from /proc (R, S, D, T for stopped...), "" once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return ""


class LoggedProcess:
    """A program under test whose messages go to a file of its own, however many there are."""

    process: subprocess.Popen
    log: IO[str]

    def start_logged(self, args: Sequence[str], env: Dict[str, str], work: Optional[str] = None,
                     **popen: object) -> None:
        self.log = tempfile.TemporaryFile("w+", dir=work)
        popen.setdefault("stdout", self.log)
        popen.setdefault("stderr", self.log)
        self.process = subprocess.Popen(list(args), env=env, **popen)  # type: ignore[call-overload]

    def log_tail(self) -> str:
        """The last of the program's messages."""
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-2000:].strip()

    def expect_exit(self, code: int, after: str, timeout: float = 30.0) -> None:
        """The program ends with this exit code within the time, after `after` happened."""
        try:
            got = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("the game did not end within %.0f s of %s" % (timeout, after))
        if got != code:
            fail("after %s the game exited with %d: %s" % (after, got, self.log_tail()))

    def stop(self) -> None:
        kill(self.process)
        self.log.close()
