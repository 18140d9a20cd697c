// Capturing keys and applying them in the tick.
#include "game/engine.h"
#include "world/keys.h"

namespace kelmora {

// A chord pressed and released between two ticks still counts as a chord: the
// modifiers are those of the key press, kept with the key until a tick applies it.
void Engine::OnKeyDown(std::uint32_t virtualKey, HeldModifiers held) {
    if (FindKeyBinding(virtualKey) == nullptr) return;
    m_play.m_pendingKey = virtualKey;
    m_play.m_pendingModifiers = held;
}

Engine::KeyResult Engine::ApplyKey(std::uint32_t key, HeldModifiers held, TickFlags& flags) {
    constexpr KeyResult automatic{PlayerTurn::Automatic, 0};
    constexpr KeyResult none{PlayerTurn::None, 0};
    const CellIndex pos = m_play.m_playerPos;
    const KeyBinding* binding = FindKeyBinding(key);
    if (binding == nullptr) return automatic;  // no key pending
    // An arrow: one step that way, after which the corridor walker carries on.
    const auto step = [this](CellIndex target) {
        m_play.m_mode = MODE_CORRIDOR;
        return KeyResult{PlayerTurn::Step, target};
    };

    switch (binding->command) {
        case KeyCommand::GiveUp: flags.gaveUp = true; return none;
        case KeyCommand::Nothing: return automatic;
        case KeyCommand::StepLeft: return step(CellLeft(pos));
        case KeyCommand::StepUp: return step(CellUp(pos));
        case KeyCommand::StepRight: return step(CellRight(pos));
        case KeyCommand::StepDown: return step(CellDown(pos));
        case KeyCommand::Digit: ApplyDigit(static_cast<int>(key - '0'), held); return none;
        case KeyCommand::AuthorNotes: m_host.RunAuthorNotesDialog(); return none;
        case KeyCommand::ModeRandom: m_play.m_mode = MODE_RANDOM; return automatic;
        case KeyCommand::ModeCorridor: m_play.m_mode = MODE_CORRIDOR; return automatic;
        case KeyCommand::ModeManual: m_play.m_mode = MODE_MANUAL; return automatic;
        case KeyCommand::CompleteMaze:
            m_play.m_skippedCycles = m_play.m_elapsedCycles;
            while (!m_builder.IsComplete()) m_builder.CarveStep();
            return none;
        case KeyCommand::Version: m_host.RunVersionDialog(); return none;
        case KeyCommand::ModeMemory:
            m_play.m_mode = MODE_MEMORY;
            ClearBranchMemory(m_memory);
            return automatic;
    }
    return none;
}

// With Shift or Ctrl held: a new tick period of digit x factor ms. Without: zoom 1 to 3.
void Engine::ApplyDigit(int digit, HeldModifiers held) {
    const int factor = PERIOD_FACTOR[held.shift ? 1 : 0][held.ctrl ? 1 : 0];
    if (factor != 0) {
        m_host.StopTimer();
        m_host.StartTimer(digit * factor);
    } else if (digit <= MAX_ZOOM) {
        m_play.m_zoom = digit;
    }
}

}  // namespace kelmora
