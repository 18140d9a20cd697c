"""Programs the checks start: commands run to their end with a time limit, and programs
under test with their messages in a file of their own. Each runs in a process group of
its own, so that a time limit or a stop ends whatever it started too (a build's
compilers, a wrapper's program)."""
import fcntl
import os
import signal
import subprocess
import tempfile
from typing import IO, Dict, Mapping, Optional, Sequence

from .outcome import fail

COMMAND_TIMEOUT = 60.0  # seconds for a short command (xdotool, xprop, grim...), even under load


def _run(args: Sequence[str], env: Optional[Dict[str, str]], timeout: float, cwd: Optional[str],
         text: bool) -> subprocess.CompletedProcess:
    with subprocess.Popen(list(args), env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=text, start_new_session=True) as process:
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_group(process)
            fail("%s did not finish in %.0f s" % (" ".join(args), timeout))
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def run(args: Sequence[str], env: Optional[Dict[str, str]] = None, timeout: float = COMMAND_TIMEOUT,
        cwd: Optional[str] = None) -> subprocess.CompletedProcess:
    """Runs a command to its end, its output captured as text; a command that hangs fails
    the check."""
    return _run(args, env, timeout, cwd, text=True)


def run_binary(args: Sequence[str], env: Optional[Dict[str, str]] = None,
               timeout: float = COMMAND_TIMEOUT) -> subprocess.CompletedProcess:
    """As run(), its output as bytes (a screenshot)."""
    return _run(args, env, timeout, None, text=False)


def output(args: Sequence[str], env: Optional[Dict[str, str]] = None, timeout: float = COMMAND_TIMEOUT,
           cwd: Optional[str] = None) -> str:
    """What a command that must succeed prints; one that fails or hangs fails the check,
    with what it said."""
    result = run(args, env, timeout, cwd)
    if result.returncode != 0:
        fail("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode, result.stdout, result.stderr))
    return result.stdout


def changed(base: Mapping[str, str], changes: Optional[Mapping[str, Optional[str]]]) -> Dict[str, str]:
    """An environment: base with the changes, a name given None removed."""
    env = dict(base)
    for name, value in (changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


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


def kill_group(process: subprocess.Popen) -> None:
    """Kills a program started in a process group of its own, and the group with it. Only
    while the program is there to be waited for: its group's number is then still its own."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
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
        # Appending: the program shares the file's offset, which reading the log moves; its
        # writes go to the end all the same, not over what is still to be read.
        fcntl.fcntl(self.log.fileno(), fcntl.F_SETFL, fcntl.fcntl(self.log.fileno(), fcntl.F_GETFL) | os.O_APPEND)
        popen.setdefault("stdout", self.log)
        popen.setdefault("stderr", self.log)
        self.process = subprocess.Popen(list(args), env=env, start_new_session=True,
                                        **popen)  # type: ignore[call-overload]

    def log_tail(self) -> str:
        """The last of the program's messages."""
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-2000:].strip()

    def whole_log(self) -> str:
        """All of the program's messages so far."""
        self.log.flush()
        self.log.seek(0)
        whole = self.log.read()
        self.log.seek(0, 2)
        return whole

    def expect_exit(self, code: int, after: str, timeout: float = 30.0) -> None:
        """The program ends with this exit code within the time, after `after` happened."""
        try:
            got = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("the game did not end within %.0f s of %s" % (timeout, after))
        if got != code:
            fail("after %s the game exited with %d: %s" % (after, got, self.log_tail()))

    def stop(self) -> None:
        kill_group(self.process)
        self.log.close()
