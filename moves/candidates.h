// The neighbour scan every movement strategy shares.
#pragma once

#include "world/world.h"

namespace kelmora {

// Cell (255, 255): a pillar, so always rock; the tick's wall test rejects it.
inline constexpr CellIndex NO_MOVE = 0xFFFF;

struct Candidates {
    CellIndex cell[4];
    int count;
};

// The open neighbours of current other than previous, in direction order.
// The flags of current itself, and every bit but the wall bit, play no part.
inline Candidates CollectCandidates(const MazeGrid& grid, CellIndex current, CellIndex previous) {
    Candidates found{{}, 0};
    ForEachDirection([&](auto step) {
        const CellIndex next = step(current);
        if (grid.IsOpen(next) && next != previous) found.cell[found.count++] = next;
    });
    return found;
}

}  // namespace kelmora
