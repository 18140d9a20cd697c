// An engine on the windowless host, driven tick by tick: the one loop of the simulator, the fuzzer,
// the soak and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/engine.h"
#include "headless/headless_host.h"
#include "headless/invariants.h"
#include "world/keys.h"

namespace kelmora {

struct ScriptedKey {
    std::uint64_t tick;  // pressed after tick - 1, before tick
    std::uint32_t virtualKey;
    HeldModifiers modifiers;  // held as the key is pressed
};

// Keys are pressed between ticks, as the game's keyboard delivers them, and each
// tick is the game timer's. With checking on, every invariant (the engine's and
// the host's) is checked after the set-up and after each tick.
class HeadlessGame {
public:
    explicit HeadlessGame(const FixedEntropy& startEntropy = {}, bool check = false);
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    FixedEntropy entropy;
    HeadlessHost host;
    std::unique_ptr<Engine> engine;  // about 260 KiB: not on the stack

    // Sets up the first stage, as the game does at start-up. Empty, or the first
    // invariant violated; so are Tick's results.
    std::string Start();
    void Press(std::uint32_t virtualKey, HeldModifiers held = {}) {
        engine->OnKeyDown(virtualKey, held);
    }
    void Press(const ScriptedKey& key) { Press(key.virtualKey, key.modifiers); }
    std::string Tick();
    // Timer ticks delivered so far, not counting those from inside dialogs.
    std::uint64_t TicksRun() const { return m_ticks; }

private:
    std::string Check();

    std::unique_ptr<InvariantChecker> m_checker;  // null when not checking
    std::uint64_t m_ticks = 0;
};

}  // namespace kelmora
