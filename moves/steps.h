// One-step movers over the grid: each takes (current, previous) and returns the next cell.
#pragma once

#include "moves/candidates.h"
#include "random/random_source.h"
#include "world/world.h"

namespace kelmora {

// Never steps back unless it must: a random way on at a fork, previous at a
// dead end, current when nothing around is open and previous is current.
// Draws one byte only when there are two or more ways on.
CellIndex RandomStep(const MazeGrid& grid, RandomSource& random, CellIndex current,
                     CellIndex previous);

// The one way on, or NO_MOVE at a junction or a dead end. Draws nothing.
CellIndex CorridorStep(const MazeGrid& grid, CellIndex current, CellIndex previous);

}  // namespace kelmora
