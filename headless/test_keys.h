// The keys the random drivers and the tests press: every key of the game's table, then codes the
// game ignores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "world/keys.h"
#include "world/world.h"

namespace kelmora {

// Ignored: the zero digit, unbound letters, the keypad digits 0x60-0x69, no key,
// Shift and Ctrl themselves, and accepted codes with a high byte set.
inline constexpr std::uint32_t IGNORED_KEYS[] = {
    '0',  'B',  'Z',  0x60, 0x61, 0x62, 0x63, 0x64,  0x65,
    0x66, 0x67, 0x68, 0x69, 0x00, 0x10, 0x11, 0x131, 0x153,
};

// KEY_TABLE's keys in its order, then IGNORED_KEYS in theirs. The fuzzer's inputs
// and the soak's draws index this list, so its order is part of their meaning.
inline constexpr auto KEYS_TO_PRESS = [] {
    std::array<std::uint32_t, std::size(KEY_TABLE) + std::size(IGNORED_KEYS)> keys{};
    std::size_t n = 0;
    for (const KeyBinding& binding : KEY_TABLE) keys[n++] = binding.virtualKey;
    for (const std::uint32_t key : IGNORED_KEYS) keys[n++] = key;
    return keys;
}();

struct ArrowKey {
    NeighbourFn step;
    std::uint32_t virtualKey;
};
inline constexpr ArrowKey ARROW_KEYS[] = {
    {CellUp, VK_UP}, {CellRight, VK_RIGHT}, {CellDown, VK_DOWN}, {CellLeft, VK_LEFT}};

// The arrow key that steps in a direction.
inline std::uint32_t ArrowFor(NeighbourFn direction) {
    for (const ArrowKey& arrow : ARROW_KEYS) {
        if (arrow.step == direction) return arrow.virtualKey;
    }
    return VK_SPACE;
}

// The arrow key that steps from one cell to the other; Space when they are not neighbours.
inline std::uint32_t ArrowBetween(CellIndex from, CellIndex to) {
    for (const ArrowKey& arrow : ARROW_KEYS) {
        if (arrow.step(from) == to) return arrow.virtualKey;
    }
    return VK_SPACE;
}

}  // namespace kelmora
