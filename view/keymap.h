// Qt key events to the virtual-key codes the engine understands.
#pragma once

#include <QKeyEvent>
#include <cstdint>

#include "world/keys.h"

namespace kelmora {

// True on platforms whose native scan codes are XKB keycodes (evdev code + 8):
// there a key of the main digit row whose symbol is neither a digit nor a letter
// can be read by its place.
bool PlatformReportsXkbKeycodes();

// The virtual-key code for a key press: Esc, Space, the arrows, the main-row
// digits (with or without Shift or Ctrl; never the keypad's), and letters, each
// taken from the key's symbol where that is a digit or a Latin letter; other keys
// yield codes the engine ignores, or 0.
std::uint32_t VirtualKeyFromEvent(const QKeyEvent& event, bool xkbKeycodes);

// Shift and Ctrl as the event reports them held when the key went down.
HeldModifiers HeldModifiersOf(const QKeyEvent& event);

}  // namespace kelmora
