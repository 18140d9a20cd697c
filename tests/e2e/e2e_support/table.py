"""What window_table.py's table of window sizes, scales, positions and states needs of a
desktop, and how it judges a screenshot.

A desktop of the table has two outputs, `main` and `other`, and gives:

  shot(output)                 the output in its device pixels
  content(title)               (output, rectangle in its device pixels) of the window's
                               surface where the compositor tells it, else None; also
                               None while the window is hidden; not rounded where
                               places_between_pixels (optional, default False) is True
  size(output)                 the output's mode
  set_scale(output, scale)     while the game runs
  move_window(title, x, y, output=None)   its frame to (x, y) logical pixels of the output
  resize_window(title, w, h)   what a drag of its corner ends with
  set_window_state(title, s)   maximized, normal, fullscreen, minimized, restored; False
                               where the compositor has no way, and the window asks
  unplug(output), plug(output)
  press(chord), client_env(**extra), stop()
  unplugs()                    (on the class) whether unplug and plug work there

sway (sway.TableSway) does all of it with swaymsg: outputs made with create_output, a
tiled window for a maximised one (sway has no maximised floating window), another
the scratchpad for a minimised one (it has no minimised window either), an output disabled
and enabled for unplugged and plugged again. KWin (kwin.TableKWin): two outputs of its X11
backend on an Xvfb, shot from there; the window's place, moves, sizes and states through
KWin scripts; the outputs' scales and enabled states through kde_output_management_v2. gnome-shell
(gnome_shell.TableGnomeShell): two virtual monitors, shot through ScreenCast; the window
placed and restated through Meta.Window in Eval; nothing unplugs a virtual monitor."""
import math
import re
import shutil
from typing import Any, Dict, List, NamedTuple, Optional, Protocol, Set, Tuple, Type

from .game import MAIN_TITLE
from .outcome import Unavailable, unavailable
from .screenshots import Image, Rect, difference, find_frame, rows_in_place
from .served_window import ServedWindow, Where

BLACK = (0, 0, 0)
RING = 2  # device pixels around the view where no maze colour may show
NEARBY = 2  # device pixels around the told place where the view is looked for at a fraction


class TableDesktop(Protocol):
    name: str
    main: str
    other: str
    other_scale: float

    def shot(self, output: Optional[str] = None) -> Image: ...
    def content(self, title: str) -> Optional[Tuple[str, Rect]]: ...
    def size(self, output: str) -> Tuple[int, int]: ...
    def set_scale(self, output: str, scale: float) -> None: ...
    def move_window(self, title: str, x: int, y: int, output: Optional[str] = None) -> None: ...
    def resize_window(self, title: str, width: int, height: int) -> None: ...
    def set_window_state(self, title: str, state: str) -> bool: ...
    def unplug(self, output: str) -> None: ...
    def plug(self, output: str) -> None: ...
    def press(self, chord: str) -> None: ...
    def client_env(self, **extra: str) -> Dict[str, str]: ...
    def stop(self) -> None: ...
    @staticmethod
    def unplugs() -> bool: ...


def desktop_class(kind: str) -> Optional[Type[TableDesktop]]:
    """The table's desktop by its name on the command line; None where the table does not run."""
    if kind == "sway":
        from .sway import TableSway
        return TableSway
    if kind == "kwin":
        from .kwin import TableKWin
        return TableKWin
    if kind == "gnome-shell":
        from .gnome_shell import TableGnomeShell
        return TableGnomeShell
    return None


def unplugs(kind: str) -> bool:
    """Whether the table unplugs an output with the window on it there (the desktop's
    unplugs())."""
    found = desktop_class(kind)
    return found is not None and found.unplugs()


def between_pixels(desktop: TableDesktop, origin: Tuple[float, float]) -> bool:
    """Whether the desktop placed the view's corner between device pixels, where a client
    that is told no fraction and not where it is cannot keep it from doing so (a desktop's
    `places_between_pixels`, mutter 43's)."""
    return getattr(desktop, "places_between_pixels", False) and any(abs(o - round(o)) > 1e-6 for o in origin)


def release(kind: str) -> str:
    """The desktop with its release where its faults differ between them: "gnome-shell 43"."""
    if kind == "gnome-shell" and shutil.which("gnome-shell"):
        from .gnome_shell import shell_major
        return "%s %d" % (kind, shell_major())
    return kind


def start(kind: str) -> TableDesktop:
    """The desktop with its two outputs, the main one at scale 1, the other at its own."""
    found = desktop_class(kind)
    if found is None:
        unavailable("the window table runs on sway, KWin and gnome-shell, not %s" % kind)
    try:
        return found()
    except Unavailable as error:
        unavailable("%s: %s" % (kind, error))


class Judged(NamedTuple):
    """A screenshot judged against the simulator's frame."""
    shot: Image
    expected: Image
    where: Where
    at: Optional[Tuple[int, int]]  # the view's top-left corner in the screenshot
    off_palette: int  # pixels of the frame's place that are none of the frame's colours
    differs: Optional[str]  # None: the view shows the frame, black beside it, nothing around it

    def summary(self) -> str:
        where = self.where
        return ("view %dx%d logical, frame %dx%d (%s) at %s, %d off-palette: %s"
                % (where.view[2], where.view[3], self.expected.width, self.expected.height,
                   "own surface" if where.own else "backing store", self.at, self.off_palette,
                   "identical" if self.differs is None else "DIFFERS"))


def palette(image: Image) -> Set[bytes]:
    return {image.data[i:i + 3] for i in range(0, len(image.data), 3)}


def pixels_of(shot: Image, box: Tuple[int, int, int, int]) -> Dict[bytes, int]:
    """How many pixels of each colour the box has (clipped to the picture)."""
    x0, y0, x1, y1 = max(0, box[0]), max(0, box[1]), min(shot.width, box[2]), min(shot.height, box[3])
    counts: Dict[bytes, int] = {}
    for y in range(y0, y1):
        row = shot.row(y, x0, max(0, x1 - x0))
        for i in range(0, len(row), 3):
            counts[row[i:i + 3]] = counts.get(row[i:i + 3], 0) + 1
    return counts


def locate(shot: Image, expected: Image, told: Optional[Tuple[int, int]]) -> Optional[Tuple[int, int]]:
    """Where the frame is: at the told place or, as the told rectangle is rounded from
    logical pixels, where the most of its rows are within NEARBY of it; without one, where
    its rows are found."""
    if told is not None:
        return max(((told[0] + dx, told[1] + dy) for dx in range(-NEARBY, NEARBY + 1)
                    for dy in range(-NEARBY, NEARBY + 1)),
                   key=lambda at: (rows_in_place(shot, expected, *at), -abs(at[0] - told[0]) - abs(at[1] - told[1])))
    found = find_frame(shot, expected)
    return (found[0], found[1]) if found else None


def judge(shot: Image, expected: Image, where: Where, scale: float, told: Optional[Tuple[int, int]]) -> Judged:
    """The frame at its place, byte for byte; the view's device pixels beyond it black; no
    maze colour but black in a ring of RING pixels around the view."""
    at = locate(shot, expected, told)
    if at is None:
        return Judged(shot, expected, where, None, -1, "the view is nowhere in the screenshot: no row of the "
                      "simulator's frame is")
    x, y = at
    if x < 0 or y < 0 or x + expected.width > shot.width or y + expected.height > shot.height:
        return Judged(shot, expected, where, at, -1, "the view at (%d, %d) is not wholly on the output" % at)
    colours = palette(expected)
    place = pixels_of(shot, (x, y, x + expected.width, y + expected.height))
    off = sum(n for c, n in place.items() if c not in colours)
    problems: List[str] = []
    crop = shot.crop(x, y, expected.width, expected.height)
    if crop.data != expected.data:
        problems.append(difference(crop, expected) or "")
    # The view's whole device pixels from the frame's corner; the frame must lie within. A
    # view whose device size is not whole ends inside a device pixel, which the compositor
    # rounds as it likes (sway 1.7 leaves it out of the window's surface): not judged.
    gap_x, gap_y = int(where.view[2] * scale % 1 > 1e-9), int(where.view[3] * scale % 1 > 1e-9)
    right, bottom = x + int(where.view[2] * scale + 1e-9), y + int(where.view[3] * scale + 1e-9)
    if expected.width > right - x or expected.height > bottom - y:
        problems.append("the frame (%dx%d) is larger than the view (%dx%d logical at %s)"
                        % (expected.width, expected.height, where.view[2], where.view[3], scale))
    whole_right = max(x + expected.width, right - gap_x)
    whole_bottom = max(y + expected.height, bottom - gap_y)
    beside = {c: n for box in ((x + expected.width, y, whole_right, whole_bottom),
                               (x, y + expected.height, x + expected.width, whole_bottom))
              for c, n in pixels_of(shot, box).items() if c != bytes(BLACK)}
    if beside:
        problems.append("%d pixels of the view beside the frame are not black: %s"
                        % (sum(beside.values()), named(beside)))
    ring: Dict[bytes, int] = {}
    # The first pixel past a view edge that falls between device pixels blends the two.
    for box in ((x - RING, y - RING, right + gap_x + RING, y),
                (x - RING, bottom + gap_y, right + gap_x + RING, bottom + gap_y + RING),
                (x - RING, y, x, bottom), (right + gap_x, y, right + gap_x + RING, bottom)):
        for c, n in pixels_of(shot, box).items():
            if c in colours and c != bytes(BLACK):
                ring[c] = ring.get(c, 0) + n
    if ring:
        problems.append("the maze's colours around the view, its surface reaching past it: %s" % named(ring))
    return Judged(shot, expected, where, at, off, "; ".join(problems) or None)


def resampled(expected: Image, fx: float, fy: float) -> Any:
    """The frame as a compositor's bilinear filter shows it a fraction (fx, fy) of a device
    pixel right of and below a whole one: pixel (i, j) of the result is the one on the
    screen at (i + 1, j + 1) from that whole pixel, each a blend of four of the frame's."""
    import numpy
    frame = numpy.frombuffer(expected.data, numpy.uint8).reshape(expected.height, expected.width, 3).astype(float)
    return numpy.rint(frame[:-1, :-1] * fx * fy + frame[:-1, 1:] * (1 - fx) * fy
                      + frame[1:, :-1] * fx * (1 - fy) + frame[1:, 1:] * (1 - fx) * (1 - fy))


def judge_resampled(shot: Image, expected: Image, where: Where, scale: float, origin: Tuple[float, float]) -> Judged:
    """Where the view's top-left corner falls between device pixels, as mutter 43 places it,
    the compositor resamples the frame: the screenshot must be the frame as its bilinear
    filter shows it at that fraction (each colour within one step; the edge pixels, which
    blend with what lies around, left out), and the view's pixels beyond it black."""
    import numpy
    x, y = math.floor(origin[0] + 1e-9), math.floor(origin[1] + 1e-9)
    fx, fy = origin[0] - x, origin[1] - y
    at = (x, y)
    if x < 0 or y < 0 or x + expected.width + 1 > shot.width or y + expected.height + 1 > shot.height:
        return Judged(shot, expected, where, at, -1, "the view at %s is not wholly on the output" % (origin,))
    screen = numpy.frombuffer(shot.data, numpy.uint8).reshape(shot.height, shot.width, 3)
    inner = screen[y + 1:y + expected.height, x + 1:x + expected.width].astype(float)
    wrong = (numpy.abs(inner - resampled(expected, fx, fy)) > 1).any(axis=2)
    colours = palette(expected)
    place = pixels_of(shot, (x, y, x + expected.width + 1, y + expected.height + 1))
    off = sum(n for c, n in place.items() if c not in colours)
    problems: List[str] = []
    if wrong.any():
        rows, columns = numpy.nonzero(wrong)
        problems.append("%d pixels in %d rows are not the frame resampled at (%.2f, %.2f); the first at (%d, %d)"
                        % (len(rows), len(set(rows.tolist())), fx, fy, columns[0] + 1, rows[0] + 1))
    # The view's device pixels beyond the frame, but for the one the frame blends into and
    # two at each of the view's edges: there Qt's own surface shows, drawn from a buffer of
    # its own scale (2 for 1.25), and the filter blends it with what lies beyond the view
    # one device pixel further in than the edge pixel itself.
    right, bottom = (math.floor(o + v * scale - 1 + 1e-9) for o, v in zip(origin, where.view[2:]))
    beside = {c: n for box in ((x + expected.width + 1, y + 2, right, bottom),
                               (x + 2, y + expected.height + 1, right, bottom))
              for c, n in pixels_of(shot, box).items() if c != bytes(BLACK)}
    if beside:
        problems.append("%d pixels of the view beside the frame are not black: %s"
                        % (sum(beside.values()), named(beside)))
    return Judged(shot, expected, where, at, off, "; ".join(problems) or None)


def named(colours: Dict[bytes, int]) -> str:
    most = sorted(colours.items(), key=lambda cn: -cn[1])[:4]
    return ", ".join("%d of %s" % (n, tuple(c)) for c, n in most)


def do_state(desktop: TableDesktop, window: ServedWindow, what: str, corner: Tuple[int, int] = (0, 0),
             other_size: Tuple[int, int] = (0, 0), changed_scale: float = 0) -> None:
    """Brings the window into a state of the table, the compositor's way where it has one,
    else the window's own. corner: the frame's size a drag of the corner ends with;
    other_size: its size on the other output, smaller."""
    if what in ("maximized", "normal", "fullscreen", "minimized", "restored"):
        if not desktop.set_window_state(MAIN_TITLE, what):
            window.state("normal" if what == "restored" else what)
    elif what == "corner":
        desktop.resize_window(MAIN_TITLE, *corner)
    elif what == "other output":
        desktop.resize_window(MAIN_TITLE, *other_size)
        desktop.move_window(MAIN_TITLE, 40, 30, output=desktop.other)
    elif what == "main output":
        desktop.move_window(MAIN_TITLE, 101, 77, output=desktop.main)
        desktop.resize_window(MAIN_TITLE, *corner)
    elif what == "scale":
        desktop.set_scale(desktop.main, changed_scale)
    elif what == "unplugged":
        desktop.resize_window(MAIN_TITLE, *other_size)
        desktop.move_window(MAIN_TITLE, 40, 30, output=desktop.other)
        desktop.unplug(desktop.other)
    elif what == "plugged":
        desktop.plug(desktop.other)
    else:
        raise KeyError(what)


COMMIT = re.compile(r"-> (wl_surface@\d+)\.commit\(\)")
LEAVE = re.compile(r"\] wl_surface@\d+\.leave\(")


def commits_between(window: ServedWindow, first: str, last: str) -> List[str]:
    """The surfaces committed between the two marks in the window's WAYLAND_DEBUG log, once
    for each commit, from when the compositor told the window it is out of sight: its first
    wl_surface.leave there, where it sends one (mutter 43 does some 20 ms after it has
    minimised the window, and answers frame callbacks until then), else from the first mark
    (sway 1.7 and KWin 5.27 tell nothing)."""
    window.log.flush()
    window.log.seek(0)
    lines: List[str] = []
    inside = False
    for line in window.log:
        if line.startswith("mark "):
            inside = line.strip() == "mark " + first or (inside and line.strip() != "mark " + last)
        elif inside:
            lines.append(line)
    window.log.seek(0, 2)
    told = next((i for i, line in enumerate(lines) if LEAVE.search(line)), 0)
    return [match.group(1) for match in map(COMMIT.search, lines[told:]) if match]

