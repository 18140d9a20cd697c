#!/usr/bin/env python3
"""Runs the real game under valgrind on Xvfb through the title, three stages and the
version dialog, closes it, and reports the blocks that valgrind finds definitely lost in
the game's own process (the processes it forks, such as libdbus's for a session bus, are
left out: --child-silent-after-fork) and whose stack has a frame in the game's own code.
Leaks made wholly inside Qt or a system library are counted but not charged to the game.

usage: leak_check.py GAME (build/app/kelmora)"""
import os
import re
import sys
import tempfile
from typing import List, Optional, Set, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support.game import VERSION_TITLE  # noqa: E402
from e2e_support.outcome import fail, require_programs  # noqa: E402
from e2e_support.waiting import wait_for  # noqa: E402
from e2e_support.xvfb import PROGRAMS, XvfbGame, play_one_stage  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
UNDER_VALGRIND = 600.0  # seconds for what takes a fraction of one without it
FRAME = re.compile(r"(?:at|by) 0x[0-9A-F]+: (.*)$")


def game_source_names() -> Set[str]:
    """The file names of the game's own sources: every folder of the source tree but the
    tests, the benchmarks, hidden folders and build trees."""
    names: Set[str] = set()
    for folder, subfolders, files in os.walk(ROOT):
        subfolders[:] = [d for d in subfolders if not d.startswith(".")
                         and not (folder == ROOT and d in ("tests", "bench"))
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        names.update(f for f in files if f.endswith(SOURCE_SUFFIXES))
    return names


def in_the_game(frame: str, sources: Set[str]) -> bool:
    """A stack frame in the game's own code: one of its functions, or a line of its sources."""
    where = re.search(r"\(([^():]+):\d+\)\s*$", frame)
    return "kelmora::" in frame or (where is not None and where.group(1) in sources)


def allocated_by_the_game(record: str, sources: Set[str]) -> bool:
    """A loss record whose stack has a frame anywhere in the game's code."""
    return any(in_the_game(m.group(1), sources) for m in map(FRAME.search, record.splitlines()) if m)


def game_pid(text: str) -> Optional[str]:
    """The pid valgrind's log names first: the game's (children are silent)."""
    found = re.search(r"^==(\d+)==", text, re.M)
    return found.group(1) if found else None


def definitely_lost(text: str) -> Tuple[str, str, List[str]]:
    """The game's summary (bytes, blocks) and its definitely lost records."""
    records = re.split(r"\n==\d+== \n", text)
    lost = [r for r in records if "blocks are definitely lost" in r]
    summary = re.search(r"definitely lost: ([\d,]+) bytes in ([\d,]+) blocks", text)
    return (summary.group(1), summary.group(2), lost) if summary else ("0", "0", lost)


def play_three_stages(game: XvfbGame) -> None:
    """The title, three stages (complete the maze, give up, confirm), the version dialog."""
    game.wait_past_the_title()
    for _ in range(3):
        play_one_stage(game, timeout=UNDER_VALGRIND)
    game.press("V")
    game.press("Return", game.dialog(VERSION_TITLE))
    wait_for("the version dialog to close", lambda: not game.screen.windows(VERSION_TITLE), timeout=UNDER_VALGRIND)


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit("usage: leak_check.py GAME")
    require_programs("valgrind", *PROGRAMS)
    log = os.path.join(tempfile.mkdtemp(prefix="kelmora-leaks-"), "valgrind.log")
    wrapper = ("valgrind", "--leak-check=full", "--show-leak-kinds=definite", "--num-callers=40",
               "--child-silent-after-fork=yes", "--log-file=" + log)
    game = XvfbGame(sys.argv[1], wrapper=wrapper, start_timeout=UNDER_VALGRIND)
    try:
        play_three_stages(game)
        game.close_and_expect_clean_exit(timeout=UNDER_VALGRIND)
    finally:
        game.stop()

    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    sources = game_source_names()
    size, blocks, lost = definitely_lost(text)
    ours = [r for r in lost if allocated_by_the_game(r, sources)]
    print("valgrind, process %s: definitely lost %s bytes in %s blocks; records with the game's code: %d"
          % (game_pid(text), size, blocks, len(ours)))
    for record in ours:
        print(record)
    print("log: " + log)
    if ours:
        fail("%d leak records with the game's own code" % len(ours))


if __name__ == "__main__":
    main()
