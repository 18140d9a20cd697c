// A windowless host and fixed entropy, for the simulator, the fuzzer, the soak, the tests and the benchmarks.
#include "headless/headless_host.h"

#include <cstring>
#include <memory>

namespace kelmora {
namespace {

// What a tick could change: counters, positions, the pending key, the stage and the grid.
struct GameSnapshot {
    PlayState play;
    std::uint64_t stage;
    std::unique_ptr<MazeGrid> grid;

    explicit GameSnapshot(const Engine& engine)
        : play(engine.Play()), stage(engine.StageCount()), grid(std::make_unique<MazeGrid>(engine.Grid())) {}

    bool Matches(const Engine& engine) const {
        const PlayState& now = engine.Play();
        return now.m_tickCount == play.m_tickCount && now.m_elapsedCycles == play.m_elapsedCycles &&
               now.m_playerPos == play.m_playerPos && now.m_hitPoints == play.m_hitPoints &&
               now.m_pendingKey == play.m_pendingKey && now.m_pendingModifiers == play.m_pendingModifiers &&
               engine.StageCount() == stage && engine.Grid().cells == grid->cells;
    }
};

}  // namespace

bool FixedEntropy::ReadCounter(std::uint64_t& count) {
    if (!hasCounter) return false;
    count = counterFirst + counterStep * m_counterQueries++;
    return true;
}

bool FixedEntropy::ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) {
    if (!hasOsRandom) return false;
    std::memcpy(bytes, osRandom, sizeof bytes);
    return true;
}

bool HeadlessHost::RunStageResultDialog(const StageReport& report) {
    CheckReport(report);
    WhileOpen(&report);
    ++resultDialogs;
    lastReport = report;
    return answerWithOk;
}

void HeadlessHost::RunAuthorNotesDialog() {
    WhileOpen(nullptr);
    ++authorDialogs;
}

void HeadlessHost::RunVersionDialog() {
    WhileOpen(nullptr);
    ++versionDialogs;
}

void HeadlessHost::WhileOpen(const StageReport* report) {
    if (m_engine != nullptr && !m_engine->TickBusy()) NoteProblem("a dialog runs while the engine is not busy");
    if (whileDialogOpen) whileDialogOpen(report);
}

// The outcome follows the player's cell and hit points: the goal first, then exhaustion.
void HeadlessHost::CheckReport(const StageReport& report) {
    if (m_engine == nullptr) return;
    const bool onGoal = (m_engine->Grid()[m_engine->Play().m_playerPos] & CELL_GOAL) != 0;
    if ((report.outcome == OUTCOME_GOAL) != onGoal) {
        NoteProblem("result dialog outcome " + std::to_string(report.outcome) + " with the player " +
                    (onGoal ? "on" : "off") + " the goal");
    }
    if (report.outcome == OUTCOME_EXHAUSTED && report.currentHp != 0) {
        NoteProblem("exhausted with " + std::to_string(report.currentHp) + " hit points");
    }
}

void HeadlessHost::DeliverNestedTicks(int ticks) {
    if (m_engine == nullptr) return;
    Engine& engine = *m_engine;
    const GameSnapshot before(engine);
    const std::uint64_t repaints = viewRepaints;
    for (int i = 0; i < ticks; ++i) engine.OnTimer();
    nestedTicks += static_cast<std::uint64_t>(ticks);
    if (!before.Matches(engine) || viewRepaints != repaints || !engine.TickBusy()) {
        NoteProblem("a tick delivered inside a dialog changed the game");
    }
}

void HeadlessHost::NoteProblem(std::string problem) {
    if (m_dialogProblem.empty()) m_dialogProblem = std::move(problem);
}

}  // namespace kelmora
