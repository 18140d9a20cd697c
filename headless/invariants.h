// Checks the engine's and its host's invariants between ticks; used by the simulator, the fuzzer,
// the soak and the tests.
#pragma once

#include <cstdint>
#include <string>

#include "game/engine.h"
#include "headless/headless_host.h"

namespace kelmora {

class InvariantChecker {
public:
    // Empty when every invariant holds, the engine's and what only its host
    // sees, else what is wrong. Call it after the first stage is set up and then
    // after every tick: it compares each grid with the one before to see that
    // walls are only ever removed.
    std::string Check(const Engine& engine, const HeadlessHost& host);
    // The finished maze of a stage that ends inside the running tick, seen from its
    // result dialog before the next stage replaces it: a maze finished by that same
    // tick is never seen between ticks. Empty when the maze is not finished, was
    // checked already, or is perfect.
    std::string CheckEndingStage(const Engine& engine);

private:
    std::string CheckGrid(const Engine& engine, bool newStage);
    static std::string CheckCounters(const Engine& engine);
    static std::string CheckHost(const HeadlessHost& host);
    static std::string CheckPendingList(const MazeBuilder& builder);
    std::string CheckFinishedMaze(const Engine& engine);
    static std::string CheckPerfectMaze(const MazeGrid& grid);

    MazeGrid m_previous{};
    std::uint64_t m_stage = 0;
    bool m_mazeVerified = false;  // the finished maze of stage m_stage has been checked once
};

}  // namespace kelmora
