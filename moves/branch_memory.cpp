// The player's depth-first walk with a memory of the five newest junctions.
#include "moves/branch_memory.h"

#include <algorithm>

#include "moves/candidates.h"

namespace kelmora {
namespace {

// Takes an untried exit of the newest record, or, with none left, its entry,
// forgetting the record so the one below becomes the newest.
CellIndex LeaveNewestJunction(BranchMemory& memory, RandomSource& random) {
    JunctionRecord& newest = memory.records[0];
    const std::int32_t u = newest.untriedCount;
    if (u == 0) {
        const CellIndex entry = newest.entry;
        std::copy(memory.records + 1, memory.records + memory.depth, memory.records);
        --memory.depth;
        return entry;
    }
    const std::int32_t i =
        u == 1 ? 0 : static_cast<std::int32_t>(random.RandomIndex(static_cast<std::uint32_t>(u)));
    const CellIndex exit = newest.untried[i];
    newest.untried[i] = newest.untried[u - 1];
    newest.untriedCount = u - 1;
    return exit;
}

// Pushes a record of a fork, dropping the oldest when the memory is full.
void RememberJunction(BranchMemory& memory, CellIndex junction, CellIndex entry,
                      const Candidates& ways, int chosen) {
    if (memory.depth < BRANCH_MEMORY_CAPACITY) ++memory.depth;
    std::copy_backward(memory.records, memory.records + memory.depth - 1,
                       memory.records + memory.depth);
    JunctionRecord& record = memory.records[0];
    record.junction = junction;
    record.entry = entry;
    record.untriedCount = 0;
    for (int k = 0; k < ways.count; ++k) {
        if (k != chosen) record.untried[record.untriedCount++] = ways.cell[k];
    }
}

}  // namespace

CellIndex BranchMemoryStep(BranchMemory& memory, const MazeGrid& grid, RandomSource& random,
                           CellIndex current, CellIndex previous) {
    if (memory.depth >= 1 && memory.records[0].junction == current) {
        return LeaveNewestJunction(memory, random);
    }
    const Candidates ways = CollectCandidates(grid, current, previous);
    switch (ways.count) {
        case 0: return previous;
        case 1: return ways.cell[0];
        default: {
            const int chosen =
                static_cast<int>(random.RandomIndex(static_cast<std::uint32_t>(ways.count)));
            RememberJunction(memory, current, previous, ways, chosen);
            return ways.cell[chosen];
        }
    }
}

}  // namespace kelmora
