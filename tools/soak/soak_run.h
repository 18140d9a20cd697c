// One soak run: an engine from start-up with its own entropy, played by stage plans and random
// keys, checked every tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headless/headless_game.h"
#include "tools/soak/random_play.h"
#include "tools/soak/soak_stats.h"

namespace kelmora {

// Its dialogs answer at random and now and then deliver ticks while they are
// open, as a nested event loop does: the busy engine must ignore them entirely.
class SoakRun {
public:
    SoakRun(Rng& rng, SoakStats& stats);

    // Each: empty, or what went wrong first.
    std::string Start();
    std::string Tick();

    // Where the run is, for a report.
    std::string Where() const;

private:
    bool NextTickPlays() const;
    void BeginStage();
    void WhileDialogOpen(const StageReport* report);
    void CountOutcome(StageOutcome outcome);
    void Press(std::uint32_t key);
    void PressKeys();
    std::uint32_t ArrowTowardGoal();

    Rng& m_rng;
    SoakStats& m_stats;
    HeadlessGame m_game;
    Engine& m_engine;
    StagePlan m_plan{};
    std::vector<CellIndex>
        m_towardGoal;                // for each open cell, its neighbour one step nearer the goal
    std::uint64_t m_routeStage = 0;  // the stage m_towardGoal was found for
};

}  // namespace kelmora
