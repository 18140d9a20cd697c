#!/usr/bin/env python3
"""The README's run command as a user types it: `tools/dev run` in the source tree, on Xvfb
under openbox. The game's window must appear, and the window manager's close must end the
command with exit code 0.

usage: run_command.py SOURCE_DIR
tools/dev run builds in SOURCE_DIR/build, so under tools/dev test it only finds the game
there built already. Needs Xvfb, openbox, xdotool, xprop, xwininfo and ImageMagick's import;
without them it is skipped, or fails under tools/dev test."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import openbox  # noqa: E402
from e2e_support.openbox import Openbox  # noqa: E402
from e2e_support.outcome import require_programs  # noqa: E402

# A build from nothing takes minutes; under tools/dev test the game is built already.
BUILD_AND_START = 900.0  # seconds


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    require_programs(*openbox.PROGRAMS)
    desktop = Openbox("tools/dev", ["run"], cwd=sys.argv[1], start_timeout=BUILD_AND_START)
    try:
        desktop.close_and_expect_clean_exit()
    finally:
        desktop.stop()
    print("ok: tools/dev run showed the game's window, and the window manager's close ended it with exit code 0")


if __name__ == "__main__":
    main()
