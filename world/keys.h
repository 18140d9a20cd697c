// The keys the game accepts, as virtual-key codes, and the command each one stands for.
#pragma once

#include <cstdint>

namespace kelmora {

inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
inline constexpr std::uint32_t VK_SPACE = 0x20;
inline constexpr std::uint32_t VK_LEFT = 0x25;
inline constexpr std::uint32_t VK_UP = 0x26;
inline constexpr std::uint32_t VK_RIGHT = 0x27;
inline constexpr std::uint32_t VK_DOWN = 0x28;
// Digits and letters are their ASCII codes: '1' is 0x31, 'A' is 0x41.

enum class KeyCommand {
    GiveUp,
    Nothing,
    StepLeft,
    StepUp,
    StepRight,
    StepDown,
    Digit,  // tick period with Shift or Ctrl, zoom 1-3 without
    AuthorNotes,
    ModeRandom,
    ModeCorridor,
    ModeManual,
    CompleteMaze,
    Version,
    ModeMemory,
};

// Shift and Ctrl as they were held when a key was pressed.
struct HeldModifiers {
    bool shift = false;
    bool ctrl = false;

    bool operator==(const HeldModifiers&) const = default;
};

struct KeyBinding {
    std::uint32_t virtualKey;
    KeyCommand command;
};

inline constexpr KeyBinding KEY_TABLE[] = {
    {VK_ESCAPE, KeyCommand::GiveUp},   {VK_SPACE, KeyCommand::Nothing},
    {VK_LEFT, KeyCommand::StepLeft},   {VK_UP, KeyCommand::StepUp},
    {VK_RIGHT, KeyCommand::StepRight}, {VK_DOWN, KeyCommand::StepDown},
    {'1', KeyCommand::Digit},          {'2', KeyCommand::Digit},
    {'3', KeyCommand::Digit},          {'4', KeyCommand::Digit},
    {'5', KeyCommand::Digit},          {'6', KeyCommand::Digit},
    {'7', KeyCommand::Digit},          {'8', KeyCommand::Digit},
    {'9', KeyCommand::Digit},          {'A', KeyCommand::AuthorNotes},
    {'F', KeyCommand::ModeRandom},     {'N', KeyCommand::ModeCorridor},
    {'R', KeyCommand::ModeManual},     {'S', KeyCommand::CompleteMaze},
    {'V', KeyCommand::Version},        {'W', KeyCommand::ModeMemory},
};

// The binding of an accepted key, or null for a key the game ignores.
constexpr const KeyBinding* FindKeyBinding(std::uint32_t virtualKey) {
    for (const KeyBinding& binding : KEY_TABLE) {
        if (binding.virtualKey == virtualKey) return &binding;
    }
    return nullptr;
}

// Milliseconds per digit step, by [shift][ctrl]; 0 means the digit sets the zoom instead.
inline constexpr int PERIOD_FACTOR[2][2] = {{0, 100}, {10, 1}};
inline constexpr int MAX_ZOOM = 3;

}  // namespace kelmora
