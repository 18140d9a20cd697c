#!/usr/bin/env python3
"""The dialogs take the desktop's light or dark colours, and keep the fonts and layout their
templates fix: the game's version dialog on Xvfb under each desktop setting of the table
below, its background read from a screenshot, its size and the box of its text against
those without a desktop.

usage: dialog_colours.py GAME
Needs Xvfb, xdotool, ImageMagick's import, dbus-run-session and Qt's GTK platform theme
(qt6-gtk-platformtheme); without them it is skipped, or fails under tools/dev test."""
import glob
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import VERSION_TITLE, XvfbGame, fail, require_programs, unavailable, wait_for  # noqa: E402
from e2e_support.xvfb import PROGRAMS  # noqa: E402


def gtk_home(theme, prefer_dark):
    """GTK's own settings file, as a desktop without a settings daemon has it."""
    return {".config/gtk-3.0/settings.ini": "[Settings]\ngtk-theme-name=%s\ngtk-application-prefer-dark-theme=%s\n"
            % (theme, "true" if prefer_dark else "false")}


# Plasma's Breeze and Breeze Dark colour schemes: the roles Qt's KDE theme reads.
KDE_COLOURS = {
    "light": {"Window": ("239,240,241", "35,38,39"), "View": ("252,252,252", "35,38,39"),
              "Button": ("239,240,241", "35,38,39"), "Selection": ("61,174,233", "252,252,252")},
    "dark": {"Window": ("32,35,38", "252,252,252"), "View": ("20,22,24", "252,252,252"),
             "Button": ("41,44,48", "252,252,252"), "Selection": ("61,174,233", "252,252,252")},
}


def kde_home(scheme):
    text = "".join("[Colors:%s]\nBackgroundNormal=%s\nForegroundNormal=%s\n\n" % (role, bg, fg)
                   for role, (bg, fg) in KDE_COLOURS[scheme].items())
    return {".config/kdeglobals": text}


# name, XDG_CURRENT_DESKTOP, the files of the home folder, the colours expected.
CASES = [
    ("no desktop", None, {}, "light"),
    ("GNOME, GTK's Adwaita", "GNOME", gtk_home("Adwaita", False), "light"),
    ("GNOME, GTK's Adwaita, dark preferred", "GNOME", gtk_home("Adwaita", True), "dark"),
    ("GNOME, GTK's Adwaita-dark", "GNOME", gtk_home("Adwaita-dark", False), "dark"),
    ("KDE, Breeze", "KDE", kde_home("light"), "light"),
    ("KDE, Breeze Dark", "KDE", kde_home("dark"), "dark"),
]


def qt_version():
    """The version of the Qt the game loads, from the name of Qt's core library."""
    for library in glob.glob("/usr/lib/*/libQt6Core.so.6.*.*") + glob.glob("/usr/lib/libQt6Core.so.6.*.*"):
        found = re.search(r"\.so\.(\d+)\.(\d+)\.\d+$", library)
        if found:
            return int(found.group(1)), int(found.group(2))
    unavailable("no Qt 6 core library found")


def luminance(pixel):
    r, g, b = pixel
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def text_box(image, left, top, width, height, background):
    """The box around the dialog's text lines, right of its icon and above its button: the
    pixels that stand out from the background."""
    xs, ys = [], []
    for y in range(top, top + height * 45 // 100):
        for x in range(left + width * 18 // 100, left + width):
            if abs(luminance(image.pixel(x, y)) - luminance(background)) > 80:
                xs.append(x - left)
                ys.append(y - top)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


# The machine's own desktop settings, which the game must not see.
DESKTOP_VARIABLES = ("XDG_", "QT_", "GTK_", "KDE_", "DESKTOP_SESSION", "WAYLAND_")


def version_dialog(game, desktop, home_files):
    """The version dialog's size, background colour and text box under one setting. The game
    runs on a D-Bus session bus of its own, so that no desktop portal of the machine's own
    session tells Qt its colour scheme."""
    home = tempfile.mkdtemp(prefix="kelmora-colours-")
    played = None
    try:
        for name, text in home_files.items():
            os.makedirs(os.path.dirname(os.path.join(home, name)), exist_ok=True)
            with open(os.path.join(home, name), "w") as file:
                file.write(text)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = {name: None for name in os.environ if name.startswith(DESKTOP_VARIABLES)}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                   QT_QPA_PLATFORM="xcb")
        if desktop is not None:
            env["XDG_CURRENT_DESKTOP"] = desktop
        if desktop == "KDE":
            env["KDE_SESSION_VERSION"] = "6" if qt_version() >= (6, 5) else "5"
        played = XvfbGame(game, wrapper=("dbus-run-session", "--"), env=env)
        played.press("V")
        dialog = played.dialog(VERSION_TITLE)
        left, top, width, height = played.screen.geometry(dialog)

        def look():
            image = played.shot()
            background = image.pixel(left + 3, top + height - 3)
            return background, text_box(image, left, top, width, height, background)

        def drawn():
            """The dialog's background and text box, once two screenshots agree on them."""
            seen = look()
            return seen if seen[1] is not None and seen == look() else None
        background, box = wait_for("the dialog drawn", drawn)
        return (width, height), background, box
    finally:
        if played is not None:
            played.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    require_programs(*PROGRAMS, "dbus-run-session")
    if not glob.glob("/usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so"):
        unavailable("Qt's GTK platform theme is not installed (qt6-gtk-platformtheme)")
    game = sys.argv[1]
    reference = None
    results = []
    for name, desktop, home_files, expected in CASES:
        size, background, box = version_dialog(game, desktop, home_files)
        level = luminance(background)
        seen = "dark" if level < 100 else "light" if level > 170 else "neither light nor dark"
        if seen != expected:
            fail("%s: the dialog's background is %s (%s), not %s" % (name, background, seen, expected))
        reference = reference or (name, size, box)
        if size != reference[1]:
            fail("%s: the dialog is %dx%d, %s's %dx%d" % (name, *size, reference[0], *reference[1]))
        if any(abs(a - b) > 1 for a, b in zip(box, reference[2])):
            fail("%s: the dialog's text lies at %s, %s's at %s" % (name, box, reference[0], reference[2]))
        results.append("%s: %s %s" % (name, expected, background))
    print("ok, Qt %d.%d: %dx%d dialogs, their text at %s in each:\n  %s"
          % (*qt_version(), *reference[1], reference[2], "\n  ".join(results)))


if __name__ == "__main__":
    main()
