// The game: grid, builder, random source and play state, driven by key presses and timer ticks.
#pragma once

#include <cstdint>

#include "game/host.h"
#include "game/play_state.h"
#include "maze/maze_builder.h"
#include "moves/branch_memory.h"
#include "random/entropy.h"
#include "random/random_source.h"
#include "world/world.h"

namespace kelmora {

inline constexpr int DEFAULT_TICK_PERIOD_MS = 20;
inline constexpr std::int32_t FIRST_PLAY_TICK = 40;  // ticks before it show the title
inline constexpr int CARVE_STEPS_PER_TICK = 6;

// One per process (about 260 KiB: allocate it, don't put it on the stack).
// Every call comes from the one thread that runs the host's timer and keys.
class Engine {
public:
    Engine(GameHost& host, EntropySource& entropy);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Opening position of a stage: rock but for the start, player, goal,
    // thirty aliens, counters cleared, timer restarted at its default period.
    void NewStage();
    // Remembers an accepted key, with the modifiers held as it was pressed, for
    // the next play tick; ignores every other key.
    void OnKeyDown(std::uint32_t virtualKey, HeldModifiers held = {});
    // One timer tick. A tick that arrives while another runs (from inside a
    // modal dialog) does nothing at all.
    void OnTimer();

    const PlayState& Play() const { return m_play; }
    const MazeGrid& Grid() const { return m_grid; }
    const MazeBuilder& Builder() const { return m_builder; }
    const BranchMemory& Memory() const { return m_memory; }
    // Stages set up since construction, the first included.
    std::uint64_t StageCount() const { return m_stageCount; }
    bool TickBusy() const { return m_tickBusy; }

    // For tests and tools that set up a position by hand.
    PlayState& Play() { return m_play; }
    MazeGrid& Grid() { return m_grid; }

private:
    struct TickFlags {
        bool goalReached = false;
        bool exhausted = false;
        bool gaveUp = false;
    };
    enum class PlayerTurn { Step, Automatic, None };
    struct KeyResult {
        PlayerTurn turn;
        CellIndex target;  // for Step
    };

    // The steps of OnTimer, in order.
    bool TitleTick();
    void PlayTick();
    void CountCycle();
    KeyResult ApplyPendingKey(TickFlags& flags);
    void SettlePlayerCell(TickFlags& flags);

    void MoveAliens(TickFlags& flags);
    void CountHit(int alien, TickFlags& flags);
    KeyResult ApplyKey(std::uint32_t key, HeldModifiers held, TickFlags& flags);
    void ApplyDigit(int digit, HeldModifiers held);
    CellIndex AutomaticStep();
    void TakePlayerTurn(const KeyResult& turn);
    void EndStage(const TickFlags& flags);

    GameHost& m_host;
    MazeGrid m_grid;
    RandomSource m_random;
    MazeBuilder m_builder;
    BranchMemory m_memory;
    PlayState m_play;
    bool m_tickBusy = false;
    std::uint64_t m_stageCount = 0;
};

}  // namespace kelmora
