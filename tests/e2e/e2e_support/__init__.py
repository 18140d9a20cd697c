"""What the end-to-end checks share, one module for each part:

  outcome      a failure, or a program that is missing (a skip, or a failure under tools/dev)
  waiting      wait_for: the one way to wait, for a state with a deadline
  processes    short commands with a time limit, programs under test with a log of their own
  keys         the keys by one name, with their event codes and X keysyms
  screenshots  Image and what is read from it: find_frame, find_faces, close_button, difference
  game         the game's titles, dialogs and colours, and its state read from a screenshot
  x11          Xlib through ctypes: screenshots of a screen, client messages
  xvfb         Xvfb (Screen) and the game on it (XvfbGame)
  openbox      Xvfb with openbox, and the game under it
  sway         a headless sway
  session      the headless Wayland desktops' session (Desktop), desktop_class by name
  mutter, gnome_shell, kwin   those desktops
  wayland_input  our own virtual keyboard and KWin's fake input, over the Wayland socket
  wayland_screencopy  one output's picture in its device pixels, over the Wayland socket
  runner       a script's pytest cases run as one ctest test

The names below are the ones most scripts need."""
from .game import (DIALOGS, MAIN_TITLE, NOTES_TITLE, OPEN, PLAYER, RESULT_TITLE, ROCK, START_TIMEOUT,
                   VERSION_TITLE, expect_period, open_cells, wait_past_the_title, zoom_at)
from .outcome import Unavailable, fail, require_programs, unavailable
from .processes import LoggedProcess
from .screenshots import Image
from .waiting import TimedOut, wait_for
from .x11 import send_client_message, send_close
from .xvfb import Screen, XvfbGame

__all__ = ["DIALOGS", "MAIN_TITLE", "NOTES_TITLE", "OPEN", "PLAYER", "RESULT_TITLE", "ROCK", "START_TIMEOUT",
           "VERSION_TITLE", "expect_period", "open_cells", "wait_past_the_title", "zoom_at", "Unavailable", "fail",
           "require_programs", "unavailable", "LoggedProcess", "Image", "TimedOut", "wait_for",
           "send_client_message", "send_close", "Screen", "XvfbGame"]
