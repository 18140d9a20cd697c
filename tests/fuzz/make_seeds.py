#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the engine fuzz target into corpus/ beside this script.

The layout is the one described at the top of fuzz_engine.cpp; KEYS lists KEYS_TO_PRESS (headless/test_keys.h) in its order.
The found-* inputs in corpus/ come from fuzzing runs and are kept as they are.
"""
import pathlib
import struct

KEYS = (
    ["Esc", "Space", "Left", "Up", "Right", "Down"]
    + list("123456789")
    + list("AFNRSVW")
    + ["0", "B", "Z"]
    + [f"Pad{d}" for d in range(10)]
    + ["None", "ShiftKey", "CtrlKey", "High1", "HighS"]
)

NO_COUNTER, NO_OS_RANDOM, NESTED_TICKS = 0x01, 0x02, 0x04
SHIFT, CTRL = 0x01, 0x02
OS_BYTES = bytes(range(0x10, 0x20))


def seed(ticks, keys=(), flags=0, cancel=0, time=1700000000, counter=5, step=1, os_bytes=OS_BYTES):
    """keys: (tick, name) or (tick, name, modifiers), pressed just before that tick."""
    out = struct.pack("<HBHqQQ", ticks, flags, cancel, time, counter, step) + os_bytes
    previous = 1
    for key in sorted(keys, key=lambda k: k[0]):
        tick, name, held = (key + (0,))[:3]
        gap = tick - previous
        while gap > 255:  # a Space record carries the script across a long gap
            out += bytes([255, KEYS.index("Space"), 0])
            gap -= 255
        out += bytes([gap, KEYS.index(name), held])
        previous = tick
    return out


SEEDS = {
    "empty": b"",
    "growth-to-complete": seed(2900),
    "growth-no-os-random": seed(1500, flags=NO_OS_RANDOM, os_bytes=bytes(16)),
    "s-then-random-walk": seed(800, [(40, "S"), (41, "F")]),
    "s-then-memory-walk": seed(2500, [(40, "S"), (41, "W")]),
    "arrows-then-corridor": seed(400, [(40, "S"), (45, "Right"), (50, "Down"), (55, "Left"),
                                       (60, "Up"), (70, "N"), (200, "R"), (210, "Up")]),
    "esc-ok": seed(300, [(60, "Esc")]),
    "esc-cancel-then-ok": seed(300, [(60, "Esc"), (120, "Esc"), (180, "W")], cancel=0b01),
    "digits-and-modifiers": seed(200, [(41, "2"), (42, "3"), (43, "9"), (44, "1"), (45, "5", SHIFT),
                                       (46, "3", CTRL), (47, "7", SHIFT | CTRL), (48, "9", CTRL),
                                       (49, "1", SHIFT), (60, "2")]),
    "author-and-version-nested": seed(300, [(50, "A"), (60, "V"), (70, "Esc"), (80, "S"),
                                            (90, "Esc")], flags=NESTED_TICKS, cancel=0b10),
    "no-counter": seed(1200, [(40, "S"), (41, "W"), (600, "Esc")], flags=NO_COUNTER),
    "nothing-accepted": seed(120, [(41, k) for k in ["0", "B", "Z", "None", "ShiftKey", "CtrlKey",
                                                     "High1", "HighS"] + [f"Pad{d}" for d in range(10)]]),
    "several-keys-one-tick": seed(150, [(45, "S"), (45, "F"), (45, "Pad3"), (45, "W"),
                                        (50, "3"), (50, "Pad1"), (50, "Esc")]),
    "title-keys-and-max-time": seed(100, [(1, "S"), (10, "F"), (39, "Right")],
                                    time=-(2**63), counter=2**64 - 3, step=2**63),
}


def main():
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (corpus / name).write_bytes(data)


if __name__ == "__main__":
    main()
