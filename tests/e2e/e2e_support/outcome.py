"""How an end-to-end check ends when it cannot go on: a failure, or a program or server it
needs that is missing or will not start (a skip run by hand, a failure under tools/dev)."""
import os
import sys
from typing import NoReturn

# Set by conftest.py: under pytest a failure or a skip is pytest's outcome of the case,
# in a plain script (the leak check) its exit code.
UNDER_PYTEST = False


class Unavailable(Exception):
    """A desktop or program cannot start here, or cannot do what was asked; the message says why."""


def required() -> bool:
    """True under tools/dev test, which installs everything and counts no skip."""
    return os.environ.get("KELMORA_E2E_REQUIRED") == "1"


def fail(message: str) -> NoReturn:
    if UNDER_PYTEST:
        import pytest
        pytest.fail(message, pytrace=False)
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def unavailable(reason: str) -> NoReturn:
    """A program or server the check needs is missing or will not start: under tools/dev
    test (KELMORA_E2E_REQUIRED=1) that fails the check; run by hand, it is skipped."""
    if required():
        fail("cannot run: " + reason)
    if UNDER_PYTEST:
        import pytest
        pytest.skip(reason)
    print("skipped: " + reason)
    sys.exit(77)


def require_programs(*programs: str) -> None:
    """Skips (or fails) unless every program is on PATH."""
    import shutil
    missing = [program for program in programs if shutil.which(program) is None]
    if missing:
        unavailable("not installed: " + " ".join(missing))
