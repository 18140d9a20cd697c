"""The one way the end-to-end checks wait: for a state, with a deadline, naming what they
waited for. A deadline costs time only when something is wrong, so they are generous: a
loaded 2-core machine may take seconds for what takes milliseconds here."""
import time
from typing import Callable, Optional, TypeVar

T = TypeVar("T")


class TimedOut(AssertionError):
    """The state waited for did not come by the deadline."""


def wait_for(what: str, predicate: Callable[[], Optional[T]], timeout: float = 20.0, *,
             check: Optional[Callable[[], None]] = None, interval: float = 0.05,
             steady: float = 0.0) -> T:
    """predicate()'s first true value, or TimedOut after `timeout` seconds. check() runs
    before each try and may raise (say, when the program under test has ended). With
    `steady`, the value must stay the same for that many seconds (a window that has
    stopped moving, a stacking order that a click did not change)."""
    deadline = time.monotonic() + timeout
    held, since = None, None
    while True:
        if check is not None:
            check()
        value = predicate()
        now = time.monotonic()
        if value and steady:
            if since is None or value != held:
                held, since = value, now
            elif now - since >= steady:
                return value
        elif value:
            return value
        else:
            since = None
        if now > deadline:
            raise TimedOut("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)
