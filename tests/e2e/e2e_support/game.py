"""The game as the checks see it: its windows' titles, its dialogs and their keys, its
colours, and what a screenshot tells of its state (the title, the maze's growth, the zoom,
the tick period)."""
import signal
import subprocess
import time
from typing import Callable, List, Tuple

from .outcome import fail
from .screenshots import Box, Image, Rect
from .waiting import wait_for

MAIN_TITLE = "Kelmora"
RESULT_TITLE = "Go To Next Stage"
VERSION_TITLE = "バージョン情報 Version Info."
NOTES_TITLE = "著者経歴 Author Carrer"

#          key    its window's title  the key that then closes it
DIALOGS = [("Esc", RESULT_TITLE,       "Return"),
           ("V",   VERSION_TITLE,      "Esc"),
           ("A",   NOTES_TITLE,        "Esc")]

PLAYER = (192, 255, 255)
OPEN = (0, 0, 0)  # an open cell with nobody on it; the title's letters are black too
ROCK = (0, 128, 0)

START_TIMEOUT = 120.0  # seconds for the game's window to show, under load and sanitizers
CELLS_PER_TICK = 12  # six builder steps, each opening a link and a room
FULL_MAZE = 32000  # open cells of a finished maze (32,767 but for the few with someone on them)
NEW_STAGE = 3000  # open cells below which a maze is a new stage's: 250 ticks of growth

Shoot = Callable[[], Image]


def title_box(view: Rect) -> Box:
    """Around the big "Kelmora" line of the title in the default 1200 x 600 view, between
    the spots where the maze starts growing."""
    x, y, _, _ = view
    return x + 440, y + 140, x + 760, y + 265


def title_letters(shot: Image, box: Box) -> int:
    """The title's letters in the title box of a screenshot taken while it shows (black over
    the rock, which the maze has not yet opened there), as Image.mask gives them."""
    return shot.mask(OPEN, box)


def shows_title(shot: Image, box: Box, letters: int) -> bool:
    """Whether the screenshot still shows the title's letters: at least three quarters of
    their pixels black. Without the title only open cells are black, and the maze opens at
    most about half of any place, so this holds however far it has grown over the letters
    by the time a slow screenshot comes."""
    return bin(shot.mask(OPEN, box) & letters).count("1") >= 0.75 * bin(letters).count("1")


def centre(view: Rect) -> Tuple[int, int]:
    x, y, width, height = view
    return x + width // 2, y + height // 2


def wait_past_the_title(shoot: Shoot, at: Tuple[int, int], timeout: float = START_TIMEOUT) -> None:
    """Waits for play to begin: two screenshots in a row with rock around the point (the
    view's centre) and a change in its open pixels, as the title's letters go or the maze
    grows. The title stands still, and nothing shows rock before the first paint."""
    cx, cy = at
    box = (cx - 64, cy - 64, cx + 64, cy + 64)
    seen: List[Tuple[int, int]] = []

    def changed() -> bool:
        shot = shoot()
        seen.append((shot.count(ROCK, box), shot.count(OPEN, box)))
        (rock_before, open_before), (rock, open_now) = seen[0], seen[-1]
        if len(seen) > 1:
            del seen[0]
        return rock_before > 1000 and rock > 1000 and open_before != open_now
    wait_for("the title to go", changed, timeout=timeout)


def open_cells(image: Image, at: Tuple[int, int]) -> int:
    """Open cells in the 256 x 256 pixels around a point: at zoom 1, the whole torus once."""
    cx, cy = at
    return image.count(OPEN, (cx - 128, cy - 128, cx + 128, cy + 128))


def wait_for_a_tick(what: str, shoot: Shoot, at: Tuple[int, int], timeout: float = 30.0) -> None:
    """Waits until the maze grows: a tick has run since the call (one that applies a key
    pressed before it, say)."""
    before = open_cells(shoot(), at)
    wait_for(what, lambda: open_cells(shoot(), at) != before, timeout=timeout, interval=0.01)


def ticks_during(seconds: float, shoot: Shoot, at: Tuple[int, int]) -> Tuple[float, float]:
    """Play ticks counted from the maze's growth over about `seconds`, and the time taken."""
    start, before = time.monotonic(), open_cells(shoot(), at)
    time.sleep(seconds)  # the time over which the rate is measured
    after = open_cells(shoot(), at)
    return (after - before) / CELLS_PER_TICK, time.monotonic() - start


def expect_period(label: str, shoot: Shoot, at: Tuple[int, int], low: float, high: float,
                  seconds: float = 2.0) -> float:
    """The tick period, from the growth, lies between low and high milliseconds."""
    ticks, elapsed = ticks_during(seconds, shoot, at)
    period = 1000.0 * elapsed / ticks if ticks > 0 else float("inf")
    if not low <= period <= high:
        fail("%s: %.1f ticks in %.2f s, a period of %.0f ms, not %g to %g ms" % (label, ticks, elapsed, period, low, high))
    return period


def zoom_at(image: Image, at: Tuple[int, int]) -> int:
    """The zoom shown around the player: the width of its row of player pixels."""
    cx, cy = at
    left, right = cx, cx
    while left > cx - 3 and image.pixel(left - 1, cy) == PLAYER:
        left -= 1
    while right < cx + 3 and image.pixel(right + 1, cy) == PLAYER:
        right += 1
    return right - left + 1 if image.pixel(cx, cy) == PLAYER else 0


def maze_finished(image: Image, view: Rect) -> bool:
    """At any zoom, a finished maze is about half open: every room and the links between
    them. One still growing is a few per cent."""
    x, y, width, height = view
    return image.count(OPEN, (x, y, x + width, y + height)) > 0.4 * width * height


def maze_begun(image: Image, view: Rect) -> bool:
    """At any zoom, a stage's maze in its first ten seconds or more: at most a fifth of the
    view open (half once finished). The first 600 ticks open 7,200 cells, under a fifth of
    the view wherever they lie, even at zoom 3, where 400 x 200 cells show."""
    x, y, width, height = view
    return image.count(OPEN, (x, y, x + width, y + height)) <= 0.2 * width * height



SIGNAL_DEADLINE = 15.0  # seconds a signal may take to end the game, its server stopped


def expect_signal_ends_it(process: "subprocess.Popen[bytes]", number: signal.Signals, server: str) -> None:
    """Sends the signal to the game while its server (named) is stopped: it ends within the
    deadline, with exit code 0 or by the signal itself."""
    process.send_signal(number)
    try:
        code = process.wait(timeout=SIGNAL_DEADLINE)
    except subprocess.TimeoutExpired:
        fail("%s did not end the game while %s was stopped" % (number.name, server))
    if code not in (0, -number):
        fail("%s with %s stopped: exit code %d" % (number.name, server, code))
