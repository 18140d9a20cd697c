#!/usr/bin/env python3
"""The installed game as a desktop's menu starts it: the command of its desktop entry's Exec
line, on Xvfb under openbox, one stage played (S, Esc, Return), then the window manager's
close, which must end it with exit code 0. Run by the package's autopkgtest and, with the
package installed by apt, by tools/dev test.

usage: play_installed.py [DESKTOP_ENTRY]   (default: the installed one)
Needs Xvfb, openbox, xdotool, xprop, xwininfo and ImageMagick's import; without them it is
skipped, or fails under tools/dev test."""
import os
import shlex
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import openbox  # noqa: E402
from e2e_support.openbox import Openbox  # noqa: E402
from e2e_support.outcome import fail, require_programs  # noqa: E402
from e2e_support.xvfb import play_one_stage  # noqa: E402

DESKTOP_ENTRY = "/usr/share/applications/org.kelmora.Kelmora.desktop"
# A user's login PATH on Debian (/etc/profile) has the games' folders; root's has not.
USER_PATH_TAIL = ("/usr/local/games", "/usr/games")


def exec_command(entry):
    """The Exec key of the entry's [Desktop Entry] group, split as the desktop entry
    specification says, without the field codes (%f, %U, ...) a launcher fills in."""
    group = None
    with open(entry, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.startswith("Exec="):
                words = shlex.split(line[len("Exec="):])
                return [w for w in words if not (len(w) == 2 and w[0] == "%")]
    fail("%s has no Exec line" % entry)


def main():
    entry = sys.argv[1] if len(sys.argv) > 1 else DESKTOP_ENTRY
    require_programs(*openbox.PROGRAMS)
    command = exec_command(entry)
    path = os.pathsep.join([os.environ.get("PATH", "/usr/bin:/bin"), *USER_PATH_TAIL])
    program = shutil.which(command[0], path=path)
    if program is None:
        fail("%s's command %s is not on a user's PATH (%s)" % (entry, command[0], path))
    desktop = Openbox(program, command[1:], env={"PATH": path})
    try:
        play_one_stage(desktop)
        desktop.close_and_expect_clean_exit()
    finally:
        desktop.stop()
    print("ok: %s (%s) played a stage and closed with exit code 0" % (" ".join(command), program))


if __name__ == "__main__":
    main()
