// A windowless host and fixed entropy, for the simulator, the fuzzer, the soak, the tests and the
// benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/engine.h"
#include "game/host.h"
#include "random/entropy.h"

namespace kelmora {

// The same time every query; a counter that starts at first and grows by step
// per query (wrapping), or none; the same OS bytes every time, or none.
class FixedEntropy final : public EntropySource {
public:
    std::int64_t time = 0;
    bool hasCounter = true;
    std::uint64_t counterFirst = 0;
    std::uint64_t counterStep = 1;
    bool hasOsRandom = true;
    std::uint8_t osRandom[OS_RANDOM_BYTES]{};

    std::int64_t WallClockSeconds() override { return time; }
    bool ReadCounter(std::uint64_t& count) override;
    bool ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) override;

private:
    std::uint64_t m_counterQueries = 0;
};

class HeadlessHost;

// Everything a tick could change, in the engine and in what its host was told, taken
// while a dialog is open: a tick delivered then must leave all of it as it was, and the
// engine still busy with the tick that opened the dialog.
class GameSnapshot {
public:
    GameSnapshot(const Engine& engine, const HeadlessHost& host);
    // Empty when nothing changed and the engine is busy, else what a tick did, as
    // "changed the grid" or "left the engine not busy".
    std::string Changes(const Engine& engine, const HeadlessHost& host) const;

private:
    PlayState m_play;
    std::unique_ptr<MazeGrid> m_grid;
    bool m_mazeComplete;
    CellIndex m_currentRoom;
    std::uint32_t m_pendingLinks;
    std::int32_t m_memoryDepth;
    bool m_timerRunning;
    int m_periodMs;
    std::uint64_t m_viewRepaints;
    std::uint64_t m_titleRepaints;
    bool m_titleExists;
};

// Dialogs close at once (the result dialog as answerWithOk says); the title
// exists until the engine destroys it. While a dialog is open, whileDialogOpen
// runs as the dialog's nested event loop would: it may deliver ticks with
// DeliverNestedTicks and choose answerWithOk. Once attached to its engine, the
// host also notes what a dialog saw wrong, for the invariant checker.
class HeadlessHost : public GameHost {
public:
    bool answerWithOk = true;
    // The stage's report for the result dialog, null for the other two.
    std::function<void(const StageReport* report)> whileDialogOpen;
    // Run first by the result dialog, which opens before the next stage replaces the
    // grid: empty, or what is wrong with the stage that is ending. The checking
    // HeadlessGame sets it.
    std::function<std::string()> checkEndingStage;

    bool timerRunning = false;
    int periodMs = 0;
    bool titleExists = true;
    std::uint64_t resultDialogs = 0;
    std::uint64_t authorDialogs = 0;
    std::uint64_t versionDialogs = 0;
    std::uint64_t viewRepaints = 0;
    std::uint64_t titleRepaints = 0;
    std::uint64_t nestedTicks = 0;  // delivered from inside dialogs
    StageReport lastReport{};

    void Attach(Engine& engine) { m_engine = &engine; }
    // Delivers ticks from inside the open dialog; the busy engine must ignore them entirely,
    // which each tick's GameSnapshot checks.
    void DeliverNestedTicks(int ticks);
    // Empty, or the first thing a dialog saw wrong: a report that does not follow the
    // position, a dialog outside a tick, a nested tick that changed the game or left the
    // engine not busy.
    const std::string& DialogProblem() const { return m_dialogProblem; }

    void StopTimer() override { timerRunning = false; }
    void StartTimer(int period) override {
        timerRunning = true;
        periodMs = period;
    }
    bool RunStageResultDialog(const StageReport& report) override;
    void RunAuthorNotesDialog() override;
    void RunVersionDialog() override;
    void RepaintView() override { ++viewRepaints; }
    bool TitleExists() override { return titleExists; }
    void RepaintTitle() override { ++titleRepaints; }
    void MinimiseTitle() override {}
    void DestroyTitle() override { titleExists = false; }

private:
    void WhileOpen(const StageReport* report);
    void CheckReport(const StageReport& report);
    void NoteProblem(std::string problem);

    Engine* m_engine = nullptr;
    std::string m_dialogProblem;
};

}  // namespace kelmora
