"""Runs the pytest cases of one end-to-end script as one ctest test: exit code 0 when every
case passed (or failed where it is marked as expected to, a known fault), 77 (ctest's skip)
when none failed but some could not run, else 1. A time
limit within ctest's own ends a hang with every thread's stack and the clean-up of every
`finally`, so that no server is left behind."""
import faulthandler
import signal
import sys
from typing import Any, List, Sequence

from .outcome import unavailable

SKIPPED = 77


class _Outcomes:
    """A pytest plugin that counts the cases' outcomes."""

    def __init__(self) -> None:
        self.failed = self.skipped = self.passed = 0

    def pytest_runtest_logreport(self, report: Any) -> None:
        if report.failed:
            self.failed += 1
        elif report.skipped and hasattr(report, "wasxfail"):
            pass  # an expected failure: it ran, and failed as it is known to
        elif report.skipped:
            self.skipped += 1
        elif report.when == "call":
            self.passed += 1


def _out_of_time(signum: int, frame: Any) -> None:
    faulthandler.dump_traceback(all_threads=True)
    raise TimeoutError("the check ran out of time")


def main(script: str, argv: Sequence[str]) -> int:
    """Runs the cases of `script` (its path) with the options in argv (--game PATH...);
    --time-limit=SECONDS (default 280) ends them all."""
    time_limit = next((int(a.split("=", 1)[1]) for a in argv if a.startswith("--time-limit=")), 280)
    argv = [a for a in argv if not a.startswith("--time-limit=")]
    try:
        import pytest
    except ImportError as error:
        unavailable("python3-pytest: %s" % error)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: ended by SIGTERM"))
    signal.signal(signal.SIGALRM, _out_of_time)
    signal.alarm(time_limit)
    outcomes = _Outcomes()
    args: List[str] = [script, "-v", "-s", "-p", "no:cacheprovider", "-rfEs", *argv]
    code = pytest.main(args, plugins=[outcomes])
    signal.alarm(0)
    if code == 0 and outcomes.skipped:
        return SKIPPED
    if code == 0 and not outcomes.passed:
        return 1  # no case ran at all
    return 0 if code == 0 else 1
