// The player's depth-first walk with a memory of the five newest junctions.
#pragma once

#include <cstdint>

#include "random/random_source.h"
#include "world/world.h"

namespace kelmora {

inline constexpr int BRANCH_MEMORY_CAPACITY = 5;

struct JunctionRecord {
    CellIndex junction;
    CellIndex entry;       // the cell the walker came from when it first met the junction
    CellIndex untried[4];  // exits not taken yet; the fourth slot is never used
    std::int32_t untriedCount;
};

struct BranchMemory {
    std::int32_t depth = 0;                            // valid records, newest in slot 0
    JunctionRecord records[BRANCH_MEMORY_CAPACITY]{};  // slots from depth on are stale
};

inline void ClearBranchMemory(BranchMemory& memory) { memory.depth = 0; }

// Back at the newest remembered junction: a random untried exit, the last one,
// or the way it first came in (forgetting the junction). Elsewhere: a random
// step that remembers every fork it meets. Draws at most one byte.
CellIndex BranchMemoryStep(BranchMemory& memory, const MazeGrid& grid, RandomSource& random,
                           CellIndex current, CellIndex previous);

}  // namespace kelmora
