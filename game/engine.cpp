// Stage set-up and the timer tick.
#include "game/engine.h"

#include "moves/steps.h"

namespace kelmora {

Engine::Engine(GameHost& host, EntropySource& entropy)
    : m_host(host), m_grid{}, m_random(entropy), m_builder(m_grid, m_random) {}

void Engine::NewStage() {
    m_host.StopTimer();
    m_builder.ResetMaze();  // also reseeds the random source
    m_grid[START_CELL] |= CELL_PLAYER;
    m_play.m_playerPrev = START_CELL;
    m_play.m_playerPos = START_CELL;
    m_play.m_mode = MODE_MANUAL;
    m_play.m_hitPoints = START_HIT_POINTS;
    ClearBranchMemory(m_memory);
    m_grid[GOAL_CELL] |= CELL_GOAL;
    for (Alien& alien : m_play.m_aliens) {
        const CellIndex cell = m_random.RandomEvenCell();
        m_grid[cell] |= CELL_ALIEN;
        alien.prev = alien.pos = cell;
    }
    m_play.m_elapsedCycles = 0;
    m_play.m_skippedCycles = 0;
    m_play.m_pendingKey = 0;
    m_play.m_pendingModifiers = {};
    ++m_stageCount;
    m_host.StartTimer(DEFAULT_TICK_PERIOD_MS);
}

void Engine::OnTimer() {
    if (m_tickBusy) return;
    m_tickBusy = true;
    if (TitleTick()) PlayTick();
    m_tickBusy = false;
}

// Counts the tick while the title lasts and repaints the title; the first play tick
// takes it down. True when this tick is a play tick.
bool Engine::TitleTick() {
    if (m_play.m_tickCount < FIRST_PLAY_TICK) ++m_play.m_tickCount;
    if (m_play.m_tickCount < FIRST_PLAY_TICK) {
        if (m_host.TitleExists()) m_host.RepaintTitle();
        return false;
    }
    if (m_host.TitleExists()) {
        m_host.MinimiseTitle();
        m_host.DestroyTitle();
    }
    return true;
}

void Engine::PlayTick() {
    TickFlags flags;
    CountCycle();
    MoveAliens(flags);
    TakePlayerTurn(ApplyPendingKey(flags));
    SettlePlayerCell(flags);
    for (int i = 0; i < CARVE_STEPS_PER_TICK; ++i) m_builder.CarveStep();
    m_host.RepaintView();
    if (flags.goalReached || flags.exhausted || flags.gaveUp) EndStage(flags);
}

// Wraps instead of overflowing in a stage that lasts weeks at the fastest period.
void Engine::CountCycle() {
    m_play.m_elapsedCycles =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_play.m_elapsedCycles) + 1u);
}

// The key accepted since the last play tick, with its modifiers, applied and cleared.
Engine::KeyResult Engine::ApplyPendingKey(TickFlags& flags) {
    const std::uint32_t key = m_play.m_pendingKey;
    const HeldModifiers held = m_play.m_pendingModifiers;
    m_play.m_pendingKey = 0;
    m_play.m_pendingModifiers = {};
    return ApplyKey(key, held, flags);
}

// The player's cell after its turn: the goal there ends the stage, and an alien's mark
// there is cleared.
void Engine::SettlePlayerCell(TickFlags& flags) {
    if (m_grid[m_play.m_playerPos] & CELL_GOAL) flags.goalReached = true;
    m_grid[m_play.m_playerPos] &= static_cast<std::uint8_t>(~CELL_ALIEN);
}

// An alien that starts its turn on the player hits without moving; one that
// steps onto the player hits in the same turn. Hit detection reads the
// player's mark, never the alien marks, which may lag.
void Engine::MoveAliens(TickFlags& flags) {
    for (int i = 0; i < ALIEN_COUNT; ++i) {
        const Alien alien = m_play.m_aliens[i];
        if (m_grid[alien.pos] & CELL_PLAYER) {
            CountHit(i, flags);
            continue;
        }
        const CellIndex next = RandomStep(m_grid, m_random, alien.pos, alien.prev);
        MoveAlien(m_play, m_grid, i, next);
        if (m_grid[next] & CELL_PLAYER) CountHit(i, flags);
    }
}

void Engine::CountHit(int alien, TickFlags& flags) {
    RespawnAlien(m_play, m_grid, alien);
    MarkAllAliens(m_play, m_grid);
    if (m_play.m_hitPoints > 0) --m_play.m_hitPoints;
    if (m_play.m_hitPoints == 0) flags.exhausted = true;
}

CellIndex Engine::AutomaticStep() {
    const CellIndex pos = m_play.m_playerPos;
    const CellIndex prev = m_play.m_playerPrev;
    switch (m_play.m_mode) {
        case MODE_CORRIDOR: return CorridorStep(m_grid, pos, prev);
        case MODE_RANDOM: return RandomStep(m_grid, m_random, pos, prev);
        case MODE_MEMORY: return BranchMemoryStep(m_memory, m_grid, m_random, pos, prev);
        default: return pos;
    }
}

// The player moves only into a cell that is not rock; NO_MOVE is a pillar, so it never does.
void Engine::TakePlayerTurn(const KeyResult& turn) {
    if (turn.turn == PlayerTurn::None) return;
    const CellIndex target = turn.turn == PlayerTurn::Step ? turn.target : AutomaticStep();
    if (target != m_play.m_playerPos && m_grid.IsOpen(target)) {
        MovePlayer(m_play, m_grid, target);
    }
}

// A dismissed dialog after a give-up lets the stage go on as it was; every
// other ending starts a new stage.
void Engine::EndStage(const TickFlags& flags) {
    const StageOutcome outcome = flags.goalReached ? OUTCOME_GOAL
                                 : flags.exhausted ? OUTCOME_EXHAUSTED
                                                   : OUTCOME_GAVE_UP;
    const StageReport report{outcome, m_play.m_elapsedCycles, m_play.m_skippedCycles,
                             m_play.m_hitPoints, ALIEN_COUNT};
    const bool closedWithOk = m_host.RunStageResultDialog(report);
    if (closedWithOk || !flags.gaveUp) NewStage();
    if (flags.exhausted) m_play.m_hitPoints = START_HIT_POINTS;
}

}  // namespace kelmora
