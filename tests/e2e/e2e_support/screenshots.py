"""Screenshots as images of RGB pixels, and what the checks read from them: a colour's
count, a frame found by its rows, light grey faces and title bars, a close box, and how
two pictures differ."""
from typing import Dict, List, Optional, Tuple

from .outcome import fail

Color = Tuple[int, int, int]
Box = Tuple[int, int, int, int]  # x0, y0, x1, y1: x1 and y1 not included
Rect = Tuple[int, int, int, int]  # x, y, width, height


class Image:
    """An 8-bit RGB picture, read from a binary PPM (P6) or made from its pixels."""

    def __init__(self, ppm: bytes):
        fields: List[bytes] = []
        pos = 0
        while len(fields) < 4:  # P6, width, height, maxval, separated by white space
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while pos < len(ppm) and not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            fail("screenshot is not an 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]

    @classmethod
    def from_rgb(cls, width: int, height: int, rgb: bytes) -> "Image":
        return cls(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))

    @classmethod
    def read(cls, path: str) -> "Image":
        with open(path, "rb") as f:
            return cls(f.read())

    def ppm(self) -> bytes:
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data

    def pixel(self, x: int, y: int) -> Color:
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])  # type: ignore[return-value]

    def row(self, y: int, x: int = 0, width: Optional[int] = None) -> bytes:
        start = 3 * (y * self.width + x)
        return self.data[start:start + 3 * (self.width - x if width is None else width)]

    def count(self, color: Color, box: Box) -> int:
        """How many pixels of the box have the colour (the box clipped to the picture)."""
        return bin(self.mask(color, box)).count("1")

    def mask(self, color: Color, box: Box) -> int:
        """The box's pixels of the colour, row by row (the box clipped to the picture), as
        the set bits of a number: masks of one box in two pictures can be and-ed."""
        x0, y0, x1, y1 = max(0, box[0]), max(0, box[1]), min(self.width, box[2]), min(self.height, box[3])
        if x0 >= x1 or y0 >= y1:
            return 0
        pixels = b"".join(self.row(y, x0, x1 - x0) for y in range(y0, y1))
        # Each channel as one byte a pixel, 1 where it matches: the pixels where all three do.
        matches = -1
        for channel in range(3):
            table = bytes(int(v == color[channel]) for v in range(256))
            matches &= int.from_bytes(pixels[channel::3].translate(table), "little")
        return matches

    def crop(self, x: int, y: int, width: int, height: int) -> "Image":
        return Image.from_rgb(width, height, b"".join(self.row(y + r, x, width) for r in range(height)))


def edge_strips(image: Image, widest: int = 8) -> Tuple[int, int]:
    """How many columns at the right edge and rows at the bottom are wholly black: in the
    simulator's frame, the strips that no whole cell covers."""
    black_row = b"\0" * (image.width * 3)
    rows = 0
    while rows < widest and image.row(image.height - 1 - rows) == black_row:
        rows += 1
    columns = 0
    while columns < widest and all(image.pixel(image.width - 1 - columns, y) == (0, 0, 0) for y in range(image.height)):
        columns += 1
    return columns, rows


def black_rows(image: Image) -> int:
    """Rows over 95 % black."""
    return sum(image.count((0, 0, 0), (0, y, image.width, y + 1)) > 0.95 * image.width for y in range(image.height))


def difference(window: Image, expected: Image) -> Optional[str]:
    """None if the pictures are the same, else what differs and where."""
    if (window.width, window.height) != (expected.width, expected.height):
        return "the window is %dx%d, the frame %dx%d" % (window.width, window.height, expected.width, expected.height)
    if window.data == expected.data:
        return None
    strip_columns, strip_rows = edge_strips(expected)
    rows, in_strips, elsewhere = 0, 0, 0
    first: Optional[Tuple[int, int]] = None
    for y in range(expected.height):
        ours, theirs = window.row(y), expected.row(y)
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
    assert first is not None
    x, y = first
    return ("%d of %d rows differ; %d pixels in the edge strips no cell covers (%d columns, %d rows), %d elsewhere; "
            "the first at (%d, %d): window %s, simulator %s; rows over 95%% black: window %d, simulator %d"
            % (rows, expected.height, in_strips, strip_columns, strip_rows, elsewhere, x, y, window.pixel(x, y),
               expected.pixel(x, y), black_rows(window), black_rows(expected)))


def rows_in_place(shot: Image, frame: Image, x: int, y: int) -> int:
    """How many of frame's rows the screenshot has whole at (x, y); -1 if the frame does
    not fit there."""
    if x < 0 or y < 0 or x + frame.width > shot.width or y + frame.height > shot.height:
        return -1
    return sum(1 for r in range(frame.height) if shot.row(y + r, x, frame.width) == frame.row(r))


def find_frame(shot: Image, frame: Image, within: Optional[Box] = None, sample_rows: int = 24,
               max_hits: int = 64) -> Optional[Tuple[int, int, int]]:
    """Where the picture frame (such as kelmora-sim's frame) is in the screenshot, found by
    its rows, for compositors that cannot tell where a window is: the position (x, y) at
    which the most of frame's rows are found whole, and their number; None if no row is.
    within: a box of shot to look in."""
    width, height = frame.width, frame.height
    x0, y0, x1, y1 = within or (0, 0, shot.width, shot.height)
    votes: Dict[Tuple[int, int], int] = {}
    for r in range(0, height, max(1, height // sample_rows)):
        row = frame.row(r)
        hits: List[Tuple[int, int]] = []
        start = 0
        while len(hits) <= max_hits:
            start = shot.data.find(row, start)
            if start < 0:
                break
            if start % 3 == 0:
                x, y = (start // 3) % shot.width, (start // 3) // shot.width
                if x0 <= x and x + width <= min(x1, shot.width) and y0 <= y - r and y - r + height <= y1:
                    hits.append((x, y - r))
            start += 1
        if len(hits) <= max_hits:  # a row found in too many places tells nothing
            for hit in hits:
                votes[hit] = votes.get(hit, 0) + 1
    best: Optional[Tuple[int, int, int]] = None
    for x, y in sorted(votes, key=votes.__getitem__, reverse=True)[:8]:
        matching = rows_in_place(shot, frame, x, y)
        if best is None or matching > best[2]:
            best = (x, y, matching)
    return best


def is_face(pixel: Color) -> bool:
    """The light grey of a dialog's face (and of title bars), not a colour of the maze."""
    return max(pixel) - min(pixel) <= 16 and min(pixel) >= 160


def find_faces(shot: Image, within: Optional[Box] = None, min_width: int = 80, min_height: int = 16,
               step: int = 2, gap: int = 24) -> List[Rect]:
    """Rectangles of light grey in the screenshot, the largest first: dialogs' faces and
    title bars, where a compositor cannot tell them. Text, icons and buttons up to `gap`
    pixels wide do not break a face. Rows and columns are sampled every `step` pixels, so
    edges are found to within that."""
    x0, y0, x1, y1 = within or (0, 0, shot.width, shot.height)
    open_rects: Dict[Tuple[int, int], int] = {}
    found: List[Rect] = []
    for y in range(y0, y1, step):
        runs: List[Tuple[int, int]] = []
        start: Optional[int] = None
        last = 0
        for x in range(x0, x1, step):
            if is_face(shot.pixel(x, y)):
                if start is None or x - last > gap:
                    if start is not None:
                        runs.append((start, last + step))
                    start = x
                last = x
        if start is not None:
            runs.append((start, last + step))
        still_open: Dict[Tuple[int, int], int] = {}
        for run in (r for r in runs if r[1] - r[0] >= min_width):
            same = next((key for key in open_rects
                         if abs(key[0] - run[0]) <= 2 * step and abs(key[1] - run[1]) <= 2 * step), None)
            still_open[same or run] = open_rects.pop(same) if same else y
        found += [(left, top, right - left, y - top) for (left, right), top in open_rects.items()]
        open_rects = still_open
    found += [(left, top, right - left, y1 - top) for (left, right), top in open_rects.items()]
    # A face whose rows change width (a dialog's title bar, its icon and text, its buttons)
    # comes in pieces of about the same width one above the other: their union is the face.
    # A window's thin border above a dialog is no such piece.
    merged = True
    while merged:
        merged = False
        for a in found:
            b = next((b for b in found if b is not a and 0 <= b[1] - (a[1] + a[3]) <= 4 * step
                      and b[0] < a[0] + a[2] and a[0] < b[0] + b[2]
                      and min(a[2], b[2]) >= 0.6 * max(a[2], b[2])), None)
            if b:
                left, top = min(a[0], b[0]), a[1]
                union = (left, top, max(a[0] + a[2], b[0] + b[2]) - left, b[1] + b[3] - top)
                found = [r for r in found if r is not a and r is not b] + [union]
                merged = True
                break
    return sorted((r for r in found if r[3] >= min_height), key=lambda r: r[2] * r[3], reverse=True)


def close_button(shot: Image, window: Rect) -> Optional[Tuple[int, int]]:
    """The centre of the close button in a window's title bar: the rightmost darker glyph in
    the light grey bar just above the window's content, as KWin tells it, or at the top of
    its frame, as mutter tells it for Qt's own title bar. None if there is no such bar."""
    x, y, width, _ = window
    probe = x + width * 3 // 10  # between the icon and the centred title
    top = y
    while top > 0 and is_face(shot.pixel(probe, top - 1)):
        top -= 1
    bottom = y
    if y - top < 10:  # no bar above: the bar is the top of the frame
        top = y
        while bottom < shot.height and is_face(shot.pixel(probe, bottom)):
            bottom += 1
    if bottom - top < 10:
        return None
    shade = max(shot.pixel(probe, (top + bottom) // 2))

    def glyph(pixel: Color) -> bool:  # a grey clearly darker than the bar, as on an active or an inactive one
        return max(pixel) <= shade - 32 and max(pixel) - min(pixel) <= 24

    rows = range(top + 2, bottom - 2)
    bar = bottom - top
    dark = sorted({px for py in rows for px in range(max(x, x + width - 3 * bar), x + width - 2)
                   if glyph(shot.pixel(px, py))})
    if not dark:
        return None
    columns = [dark[-1]]
    for px in reversed(dark[:-1]):
        if columns[-1] - px > 3:
            break
        columns.append(px)
    found = [py for py in rows for px in columns if glyph(shot.pixel(px, py))]
    return (min(columns) + max(columns)) // 2, (min(found) + max(found)) // 2
