#!/usr/bin/env python3
"""The real window shows what the simulator renders: a scripted game in the real main
window under Xvfb, with real key events, against kelmora-sim's frame for the same entropy,
keys and ticks, byte for byte, at QT_SCALE_FACTOR 1, 1.5 and 2.

usage: window_matches_sim.py SCRIPTED-WINDOW KELMORA-SIM
Needs Xvfb, xdotool and ImageMagick's import."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_under_xvfb import Image, Screen, fail  # noqa: E402

TICKS = 140
# (tick, xdotool's name, kelmora-sim's name): a move pressed in the title phase, zoom
# changes both ways (so the strips no cell covers are drawn after another zoom), S, modes.
SCRIPT = [(5, "Right", "Right"), (45, "2", "2"), (50, "s", "S"), (60, "w", "W"), (70, "3", "3"),
          (80, "Down", "Down"), (90, "n", "N"), (100, "1", "1"), (110, "2", "2"), (125, "f", "F")]
# Window sizes in Qt's pixels, odd ones too; each scale gives a whole number of device pixels.
CASES = [("1", 641, 481), ("1.5", 402, 302), ("2", 321, 241)]


def main():
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if shutil.which(tool) is None]
    if missing:
        print("skipped: not installed: " + " ".join(missing))
        sys.exit(77)
    window_program, sim = sys.argv[1], sys.argv[2]
    screen = Screen()
    work = tempfile.mkdtemp(prefix="kelmora-match-")
    try:
        for scale, width, height in CASES:
            shot = os.path.join(work, "window-%s.ppm" % scale)
            env = dict(os.environ, DISPLAY=screen.display, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=scale,
                       XDG_RUNTIME_DIR=work)
            keys = ["%d:%s" % (tick, name) for tick, name, _ in SCRIPT]
            run = subprocess.run([window_program, str(width), str(height), str(TICKS), shot, *keys],
                                 env=env, capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                fail("scale %s: the window run failed: %s" % (scale, run.stderr.strip()))
            device = run.stdout.strip().splitlines()[-1]
            frame = os.path.join(work, "sim-%s.ppm" % scale)
            sim_keys = [arg for tick, _, name in SCRIPT for arg in ("--key", "%d:%s" % (tick, name))]
            subprocess.run([sim, "--ticks", str(TICKS), *sim_keys, "--render", device, "--scale", scale,
                            "--frame-out", frame], check=True, capture_output=True)
            with open(shot, "rb") as f:
                window = Image(f.read())
            with open(frame, "rb") as f:
                expected = Image(f.read())
            if (window.width, window.height) != (expected.width, expected.height):
                fail("scale %s: the window is %dx%d, the frame %dx%d" %
                     (scale, window.width, window.height, expected.width, expected.height))
            if window.data != expected.data:
                differ = [i // 3 for i in range(len(expected.data)) if window.data[i] != expected.data[i]]
                first = differ[0]
                fail("scale %s: %d pixels differ, the first at (%d, %d): window %s, simulator %s" %
                     (scale, len(set(differ)), first % window.width, first // window.width,
                      window.pixel(first % window.width, first // window.width),
                      expected.pixel(first % window.width, first // window.width)))
            print("scale %s: %s device pixels, identical" % (scale, device))
    finally:
        screen.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
