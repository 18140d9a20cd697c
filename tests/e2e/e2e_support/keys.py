"""The keys the end-to-end checks press, by one name everywhere: "Esc", "S", "3",
"Ctrl+9", "Ctrl+Shift+1". Wayland compositors take a key's Linux input event code; X11
(xdotool, and kelmora-scripted-window, which calls it) takes its keysym; the simulator
takes the name itself."""
from typing import Dict, NamedTuple


class Key(NamedTuple):
    code: int  # Linux input event code
    keysym: str  # as xdotool names it


#     name         code  keysym
_KEYS = [
    ("Esc",          1, "Escape"),
    ("1",            2, "1"),
    ("2",            3, "2"),
    ("3",            4, "3"),
    ("4",            5, "4"),
    ("5",            6, "5"),
    ("6",            7, "6"),
    ("7",            8, "7"),
    ("8",            9, "8"),
    ("9",           10, "9"),
    ("0",           11, "0"),
    ("Tab",         15, "Tab"),
    ("Return",      28, "Return"),
    ("Ctrl",        29, "ctrl"),
    ("Shift",       42, "shift"),
    ("Alt",         56, "alt"),
    ("Space",       57, "space"),
    ("F4",          62, "F4"),
    ("Up",         103, "Up"),
    ("Left",       105, "Left"),
    ("Right",      106, "Right"),
    ("Down",       108, "Down"),
    ("Super",      125, "super"),
]
# The letters, row by row of a US keyboard, each row's first code beside it.
_LETTER_ROWS = [("QWERTYUIOP", 16), ("ASDFGHJKL", 30), ("ZXCVBNM", 44)]

KEYS: Dict[str, Key] = {name: Key(code, keysym) for name, code, keysym in _KEYS}
KEYS.update((letter, Key(code, letter.lower())) for letters, first in _LETTER_ROWS
            for code, letter in enumerate(letters, first))
MODIFIERS = ("Ctrl", "Shift", "Alt", "Super")
BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}  # Linux input event codes


def code(name: str) -> int:
    """The event code of a key; "K12" names code 12 directly, whatever the keymap puts there."""
    if name in KEYS:
        return KEYS[name].code
    if name.startswith("K") and name[1:].isdigit():
        return int(name[1:])
    raise KeyError("no such key: %r" % name)


def xdotool_chord(chord: str) -> str:
    """The chord as xdotool's key command takes it: "Ctrl+9" is "ctrl+9"."""
    return "+".join(KEYS[name].keysym for name in chord.split("+"))
