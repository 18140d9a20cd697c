// A windowless host and fixed entropy, for the simulator, the fuzzer, the soak, the tests and the benchmarks.
#pragma once

#include <cstdint>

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

// Dialogs close at once (the result dialog as answerWithOk says); the title
// exists until the engine destroys it.
class HeadlessHost : public GameHost {
public:
    bool answerWithOk = true;

    bool timerRunning = false;
    int periodMs = 0;
    bool titleExists = true;
    std::uint64_t resultDialogs = 0;
    std::uint64_t authorDialogs = 0;
    std::uint64_t versionDialogs = 0;
    std::uint64_t viewRepaints = 0;
    std::uint64_t titleRepaints = 0;
    StageReport lastReport{};

    void StopTimer() override { timerRunning = false; }
    void StartTimer(int period) override {
        timerRunning = true;
        periodMs = period;
    }
    bool RunStageResultDialog(const StageReport& report) override {
        ++resultDialogs;
        lastReport = report;
        return answerWithOk;
    }
    void RunAuthorNotesDialog() override { ++authorDialogs; }
    void RunVersionDialog() override { ++versionDialogs; }
    void RepaintView() override { ++viewRepaints; }
    bool TitleExists() override { return titleExists; }
    void RepaintTitle() override { ++titleRepaints; }
    void MinimiseTitle() override {}
    void DestroyTitle() override { titleExists = false; }
};

// Delivers ticks as a dialog's nested event loop would, while a tick is running;
// true when they changed nothing (tick count, cycles, positions, stage, grid).
bool NestedTicksChangeNothing(Engine& engine, int ticks);

}  // namespace kelmora
