// One soak run: an engine from start-up with its own entropy, played by stage plans and random
// keys, checked every tick.
#include "tools/soak/soak_run.h"

#include "headless/reachability.h"
#include "headless/test_keys.h"
#include "world/keys.h"

namespace kelmora {

// Plays one engine tick by tick: random keys and the stage plan's keys go in, the game ticks, and
// the state before and after is compared to update the shared counters. A new stage count draws a
// new plan. Start must come before Tick, because it draws the first plan; until then keyOneIn is
// 0, which the random draw would divide by. Dialogs opened inside a tick come back through the
// callback set here, which captures this object. m_engine refers into m_game, so m_game must be
// initialised first.
SoakRun::SoakRun(Rng& rng, SoakStats& stats)
    : m_rng(rng),
      m_stats(stats),
      m_game(RandomEntropy(rng), /*check=*/true),
      m_engine(*m_game.engine) {
    m_game.host.whileDialogOpen = [this](const StageReport* report) { WhileDialogOpen(report); };
}

std::string SoakRun::Start() {
    std::string problem = m_game.Start();
    BeginStage();
    return problem;
}

std::string SoakRun::Tick() {
    PressKeys();
    // Read after the keys are pressed but before the game ticks, since the tick can change both
    // the pending key and the maze.
    const bool appliesS =
        NextTickPlays() && m_engine.Play().m_pendingKey == 'S' && !m_engine.Builder().IsComplete();
    const bool wasComplete = m_engine.Builder().IsComplete();
    const std::uint64_t stage = m_engine.StageCount();

    std::string problem = m_game.Tick();
    ++m_stats.ticks;

    if (appliesS) ++m_stats.completedWithS;
    if (m_engine.StageCount() != stage) {
        BeginStage();
    } else if (!wasComplete && !appliesS && m_engine.Builder().IsComplete()) {
        // Counts a maze that became complete within this stage without a pending S. After a stage
        // change wasComplete describes the previous maze, so that case is left to the branch
        // above.
        ++m_stats.grownComplete;
    }
    return problem;
}

std::string SoakRun::Where() const {
    return "stage " + std::to_string(m_engine.StageCount()) + ", play tick " +
           std::to_string(m_engine.Play().m_elapsedCycles);
}

bool SoakRun::NextTickPlays() const { return m_engine.Play().m_tickCount + 1 >= FIRST_PLAY_TICK; }

void SoakRun::BeginStage() {
    ++m_stats.stages;
    m_plan = PlanStage(m_rng);
}

void SoakRun::WhileDialogOpen(const StageReport* report) {
    ++m_stats.dialogs;
    if (report != nullptr) CountOutcome(report->outcome);
    if (m_rng.OneIn(4)) {
        const auto ticks = static_cast<int>(m_rng.Between(1, 4));
        m_game.host.DeliverNestedTicks(ticks);
        m_stats.nestedTicksRefused += static_cast<std::uint64_t>(ticks);
    }
    // Without a stage report there is no outcome to count and no answer to choose.
    if (report == nullptr) return;
    m_game.host.answerWithOk = !m_rng.OneIn(3);
    if (report->outcome == OUTCOME_GAVE_UP && !m_game.host.answerWithOk) ++m_stats.giveUpsDismissed;
}

void SoakRun::CountOutcome(StageOutcome outcome) {
    switch (outcome) {
        case OUTCOME_GOAL: ++m_stats.goals; break;
        case OUTCOME_EXHAUSTED: ++m_stats.exhaustions; break;
        case OUTCOME_GAVE_UP: ++m_stats.giveUps; break;
    }
}

void SoakRun::Press(std::uint32_t key) {
    m_game.Press(key, {.shift = m_rng.OneIn(4), .ctrl = m_rng.OneIn(4)});
}

// Random keys first, so that the plan's key, pressed last, is the one that counts.
void SoakRun::PressKeys() {
    // With keyOneIn at 8, about one tick in eight presses keys: usually one, in a quarter of the
    // cases two to four. A key the plan forbids is dropped, not drawn again.
    if (m_rng.OneIn(m_plan.keyOneIn)) {
        const int count = m_rng.OneIn(4) ? static_cast<int>(m_rng.Between(2, 4)) : 1;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t key = RandomKey(m_rng);
            if (m_plan.RandomKeyAllowed(key)) Press(key);
        }
    }
    // The plan's times are play ticks, so its keys wait until the coming tick is one; random keys
    // are pressed earlier too.
    if (!NextTickPlays()) return;

    const PlayState& play = m_engine.Play();
    const std::int32_t next = play.m_elapsedCycles + 1;
    if (next == m_plan.sAt) Press('S');
    if (next >= m_plan.giveUpAt) {
        Press(VK_ESCAPE);
        // Moves the deadline on in case the stage continues after Esc; otherwise the >= test would
        // press it on every following play tick. An Esc at 2600 with a draw of 500 comes again at
        // 3100.
        m_plan.giveUpAt = next + static_cast<std::int32_t>(m_rng.Between(100, 3000));
    } else if (m_plan.style == StageStyle::Explore && next > m_plan.sAt &&
               play.m_mode != MODE_MEMORY) {
        // Starts only after the tick for S, because a later press would take its place: with S at
        // play tick 1, W begins at 2.
        Press('W');
    } else if (m_plan.style == StageStyle::SeekGoal && m_engine.Builder().IsComplete()) {
        Press(ArrowTowardGoal());
    }
}

// The arrow for the next cell on the way to the goal, through the finished maze.
std::uint32_t SoakRun::ArrowTowardGoal() {
    // One search per stage is enough: it stores a next step for each open cell, so the route still
    // holds when a random key moves the player off it.
    if (m_routeStage != m_engine.StageCount()) {
        SearchOpenCells(m_engine.Grid(), GOAL_CELL, m_towardGoal);
        m_routeStage = m_engine.StageCount();
    }
    const CellIndex pos = m_engine.Play().m_playerPos;
    return ArrowBetween(pos, m_towardGoal[pos]);
}

}  // namespace kelmora
