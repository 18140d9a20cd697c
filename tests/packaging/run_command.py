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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import OpenboxDesktop, close_and_expect_clean_exit, require_tools  # noqa: E402


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    source = sys.argv[1]
    require_tools()
    desktop = OpenboxDesktop()
    try:
        command = desktop.start(["tools/dev", "run"], cwd=source)
        # A build from nothing takes minutes; under tools/dev test the game is built already.
        window = desktop.main_window(command, timeout=900)
        close_and_expect_clean_exit(desktop, command, window)
    finally:
        desktop.stop()
    print("ok: tools/dev run showed the game's window, and the window manager's close ended it with exit code 0")


if __name__ == "__main__":
    main()
