// Runs the player along a corridor until the way on stops being unique.
#include "moves/steps.h"

namespace kelmora {

CellIndex CorridorStep(const MazeGrid& grid, CellIndex current, CellIndex previous) {
    const Candidates ways = CollectCandidates(grid, current, previous);
    return ways.count == 1 ? ways.cell[0] : NO_MOVE;
}

}  // namespace kelmora
