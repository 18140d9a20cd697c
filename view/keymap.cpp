// Qt key events to the virtual-key codes the engine understands.
#include "view/keymap.h"

#include <QGuiApplication>

#include "world/keys.h"

namespace kelmora {
namespace {

struct QtKeyBinding {
    int qtKey;
    std::uint32_t virtualKey;
};

constexpr QtKeyBinding QT_KEY_TABLE[] = {
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    // Shift and a main-row digit on a US layout, for platforms without XKB keycodes.
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
};

// XKB keycodes of the main row: 10 is the key of 1, ..., 18 of 9, 19 of 0.
constexpr quint32 XKB_KEYCODE_1 = 10;
constexpr quint32 XKB_KEYCODE_0 = 19;

bool IsArrow(int key) { return key >= Qt::Key_Left && key <= Qt::Key_Down; }

}  // namespace

bool PlatformReportsXkbKeycodes() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

std::uint32_t VirtualKeyFromEvent(const QKeyEvent& event, bool xkbKeycodes) {
    const int key = event.key();
    // The keypad's digits are not the game's; its arrows (Num Lock off) are arrows.
    if ((event.modifiers() & Qt::KeypadModifier) && !IsArrow(key)) return 0;

    // A digit or a Latin letter is the key's own symbol, wherever the keymap puts it: a
    // virtual keyboard may upload a keymap with letters on the digit row's key codes.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return static_cast<std::uint32_t>(key);  // Qt's codes for these are their ASCII codes
    }
    // Any other symbol on the digit row (Shift's !@#, AZERTY's & é " ', accented letters
    // included) is read as the digit of the key's place.
    const quint32 scan = event.nativeScanCode();
    if (xkbKeycodes && scan >= XKB_KEYCODE_1 && scan <= XKB_KEYCODE_0) {
        return scan == XKB_KEYCODE_0 ? '0' : '1' + (scan - XKB_KEYCODE_1);
    }
    for (const QtKeyBinding& binding : QT_KEY_TABLE) {
        if (binding.qtKey == key) return binding.virtualKey;
    }
    return 0;
}

HeldModifiers HeldModifiersOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers held = event.modifiers();
    return {.shift = held.testFlag(Qt::ShiftModifier), .ctrl = held.testFlag(Qt::ControlModifier)};
}

}  // namespace kelmora
