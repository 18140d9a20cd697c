#!/usr/bin/env python3
"""Runs the real game under valgrind on Xvfb through the title and a few stages, closes it,
and reports the blocks that valgrind finds definitely lost where the game's own code made
the allocation (the first frame past the allocator is the game's). Leaks that Qt or a
system library makes inside its own code are counted but not charged to the game, even
when the game's code is further down the stack (fontconfig keeps blocks of its first
configuration load, for example).

usage: leak_check.py GAME"""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import RESULT_TITLE, VERSION_TITLE, XvfbGame, fail  # noqa: E402


ALLOCATORS = re.compile(r"\b(malloc|calloc|realloc|memalign|posix_memalign|aligned_alloc|"
                        r"operator new(\[\])?|strdup)\b")
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")


def game_source_names():
    """The file names of the game's own sources: every folder of the source tree but the
    tests, the benchmarks, hidden folders and build trees."""
    names = set()
    for folder, subfolders, files in os.walk(ROOT):
        subfolders[:] = [d for d in subfolders if not d.startswith(".")
                         and not (folder == ROOT and d in ("tests", "bench"))
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        names.update(f for f in files if f.endswith(SOURCE_SUFFIXES))
    return names


SOURCE_NAMES = game_source_names()


def allocated_by_the_game(record):
    frames = [line for line in record.splitlines() if re.search(r"(at|by) 0x[0-9A-F]+:", line)]
    for frame in frames:
        if ALLOCATORS.search(frame):
            continue
        where = re.search(r"\(([^():]+):\d+\)\s*$", frame)
        return "kelmora::" in frame or (where is not None and where.group(1) in SOURCE_NAMES)
    return False


def main():
    log = os.path.join(tempfile.mkdtemp(prefix="kelmora-leaks-"), "valgrind.log")
    wrapper = ("valgrind", "--leak-check=full", "--show-leak-kinds=definite", "--num-callers=40",
               "--log-file=" + log)
    game = XvfbGame(sys.argv[1], wrapper=wrapper, start_timeout=300)
    try:
        time.sleep(15)  # the title, slowed down by valgrind
        for _ in range(3):  # three stages: complete the maze, give up, confirm
            game.key("s")
            time.sleep(3)
            game.key("Escape")
            game.key("Return", game.dialog(RESULT_TITLE))
            time.sleep(3)
        game.key("v")
        game.key("Return", game.dialog(VERSION_TITLE))
        time.sleep(1)
        game.close_and_expect_clean_exit(timeout=180)
    finally:
        game.stop()

    text = open(log, encoding="utf-8", errors="replace").read()
    records = re.split(r"\n==\d+== \n", text)
    lost = [r for r in records if "definitely lost" in r and "blocks are definitely lost" in r]
    ours = [r for r in lost if allocated_by_the_game(r)]
    summary = re.search(r"definitely lost: ([\d,]+) bytes in ([\d,]+) blocks", text)
    print("valgrind: definitely lost in all: %s bytes in %s blocks; records with the game's code: %d"
          % (summary.group(1) if summary else "0", summary.group(2) if summary else "0", len(ours)))
    for record in ours:
        print(record)
    print("log: " + log)
    if ours:
        fail("%d leak records with the game's own code" % len(ours))


if __name__ == "__main__":
    main()
