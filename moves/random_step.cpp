// The random walk of the aliens and of the player's random mode.
#include "moves/steps.h"

namespace kelmora {

CellIndex RandomStep(const MazeGrid& grid, RandomSource& random, CellIndex current,
                     CellIndex previous) {
    const Candidates ways = CollectCandidates(grid, current, previous);
    switch (ways.count) {
        case 0: return previous;
        case 1: return ways.cell[0];
        default: return ways.cell[random.RandomIndex(static_cast<std::uint32_t>(ways.count))];
    }
}

}  // namespace kelmora
