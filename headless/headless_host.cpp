// A windowless host and fixed entropy, for the simulator, the fuzzer, the soak, the tests and the
// benchmarks.
#include "headless/headless_host.h"

#include <cstring>
#include <memory>

namespace kelmora {

// Answers the engine's dialog calls at once, counts them and keeps the first problem seen. Each
// dialog passes through WhileOpen, whose callback may call DeliverNestedTicks; that takes a
// GameSnapshot before each nested tick and compares it afterwards. The busy, report and
// nested-tick checks need Attach first and are skipped without an engine. FixedEntropy supplies
// repeatable values in place of real clocks and random bytes.
GameSnapshot::GameSnapshot(const Engine& engine, const HeadlessHost& host)
    : m_play(engine.Play()),
      m_grid(std::make_unique<MazeGrid>(engine.Grid())),
      m_mazeComplete(engine.Builder().IsComplete()),
      m_currentRoom(engine.Builder().CurrentRoom()),
      m_pendingLinks(engine.Builder().Pending().Count()),
      m_memoryDepth(engine.Memory().depth),
      m_timerRunning(host.timerRunning),
      m_periodMs(host.periodMs),
      m_viewRepaints(host.viewRepaints),
      m_titleRepaints(host.titleRepaints),
      m_titleExists(host.titleExists) {}

std::string GameSnapshot::Changes(const Engine& engine, const HeadlessHost& host) const {
    // The first difference found is the one reported, so a tick that changed both the play state
    // and the grid is described by the play state alone.
    if (!(engine.Play() == m_play)) return "changed the play state";
    if (engine.Grid().cells != m_grid->cells) return "changed the grid";
    const MazeBuilder& builder = engine.Builder();
    if (builder.IsComplete() != m_mazeComplete || builder.CurrentRoom() != m_currentRoom ||
        builder.Pending().Count() != m_pendingLinks) {
        return "moved the maze builder on";
    }
    if (engine.Memory().depth != m_memoryDepth) return "changed the branch memory";
    if (host.timerRunning != m_timerRunning || host.periodMs != m_periodMs)
        return "changed the timer";
    if (host.viewRepaints != m_viewRepaints) return "repainted the view";
    if (host.titleRepaints != m_titleRepaints || host.titleExists != m_titleExists)
        return "changed the title";
    if (!engine.TickBusy()) return "left the engine not busy";
    return {};
}

bool FixedEntropy::ReadCounter(std::uint64_t& count) {
    if (!hasCounter) return false;
    // The post-increment makes the first query return counterFirst itself: first 100 and step 5
    // give 100, 105, 110. Unsigned arithmetic wraps on overflow.
    count = counterFirst + counterStep * m_counterQueries++;
    return true;
}

bool FixedEntropy::ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) {
    if (!hasOsRandom) return false;
    std::memcpy(bytes, osRandom, sizeof bytes);
    return true;
}

bool HeadlessHost::RunStageResultDialog(const StageReport& report) {
    if (checkEndingStage) NoteProblem(checkEndingStage());
    CheckReport(report);
    // Runs before answerWithOk is read, so the callback can still choose the answer; it sees
    // resultDialogs and lastReport as the previous dialog left them.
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
    if (m_engine != nullptr && !m_engine->TickBusy())
        NoteProblem("a dialog runs while the engine is not busy");
    if (whileDialogOpen) whileDialogOpen(report);
}

// The outcome follows the player's cell and hit points: the goal first, then exhaustion.
void HeadlessHost::CheckReport(const StageReport& report) {
    if (m_engine == nullptr) return;
    const bool onGoal = (m_engine->Grid()[m_engine->Play().m_playerPos] & CELL_GOAL) != 0;
    // Catches a mismatch both ways: a goal outcome away from the goal, and any other outcome while
    // standing on it.
    if ((report.outcome == OUTCOME_GOAL) != onGoal) {
        NoteProblem("result dialog outcome " + std::to_string(report.outcome) +
                    " with the player " + (onGoal ? "on" : "off") + " the goal");
    }
    if (report.outcome == OUTCOME_EXHAUSTED && report.currentHp != 0) {
        NoteProblem("exhausted with " + std::to_string(report.currentHp) + " hit points");
    }
}

// Each tick on its own: one that ended the busy spell would let the next one play.
void HeadlessHost::DeliverNestedTicks(int ticks) {
    if (m_engine == nullptr) return;
    for (int i = 0; i < ticks; ++i) {
        const GameSnapshot before(*m_engine, *this);
        m_engine->OnTimer();
        // This counter is not part of the snapshot, so raising it before the comparison does not
        // show up as a change.
        ++nestedTicks;
        const std::string changes = before.Changes(*m_engine, *this);
        if (!changes.empty()) NoteProblem("a tick delivered inside a dialog " + changes);
    }
}

void HeadlessHost::NoteProblem(std::string problem) {
    // Later problems are dropped, as they may only follow from the first. An empty string, the
    // result of a passed check, leaves the slot free.
    if (m_dialogProblem.empty()) m_dialogProblem = std::move(problem);
}

}  // namespace kelmora
