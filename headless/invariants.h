// Checks the engine's invariants between ticks; used by the simulator, the fuzzer and the soak.
#pragma once

#include <cstdint>
#include <string>

#include "game/engine.h"

namespace kelmora {

// Open cells reachable from the start cell through open cells, the start included.
int CountReachableOpenCells(const MazeGrid& grid);
int CountOpenCells(const MazeGrid& grid);

class InvariantChecker {
public:
    // Empty when every invariant holds, else what is wrong. Call it after the
    // first stage is set up and then after every tick: it compares each grid
    // with the one before to see that walls are only ever removed.
    std::string Check(const Engine& engine);

private:
    std::string CheckGrid(const Engine& engine, bool newStage);
    static std::string CheckCounters(const Engine& engine);
    static std::string CheckPendingList(const MazeBuilder& builder);
    static std::string CheckPerfectMaze(const MazeGrid& grid);

    MazeGrid m_previous{};
    std::uint64_t m_stage = 0;
    bool m_mazeVerified = false;  // the finished maze of this stage has been checked once
};

}  // namespace kelmora
