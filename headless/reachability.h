// Searches through the open cells of a grid: the reachability count of the checker and the soak's
// routes.
#pragma once

#include <vector>

#include "world/world.h"

namespace kelmora {

// A breadth-first search through open cells from `from`, neighbours in
// DIRECTION_ORDER. For each cell reached, towardFrom holds its neighbour one step
// nearer `from`; for `from` and for cells not reached, `from`. Returns how many
// cells were reached, `from` included.
int SearchOpenCells(const MazeGrid& grid, CellIndex from, std::vector<CellIndex>& towardFrom);

// Open cells reachable from the start cell through open cells, the start included.
int CountReachableOpenCells(const MazeGrid& grid);
int CountOpenCells(const MazeGrid& grid);

}  // namespace kelmora
