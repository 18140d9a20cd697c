// Searches through the open cells of a grid: the reachability count of the checker and the soak's
// routes.
#include "headless/reachability.h"

namespace kelmora {

// The start cell is marked seen without asking whether it is open, so the count is at least 1 even
// on solid rock.
int SearchOpenCells(const MazeGrid& grid, CellIndex from, std::vector<CellIndex>& towardFrom) {
    towardFrom.assign(GRID_CELLS, from);
    std::vector<bool> seen(GRID_CELLS, false);
    std::vector<CellIndex> frontier{from};
    seen[from] = true;
    // frontier is both the queue and the record of cells reached: nothing is ever popped, so its
    // final size is the count. It grows inside the loop, where push_back may move its storage,
    // hence an index and not an iterator.
    for (std::size_t i = 0; i < frontier.size(); ++i) {
        const CellIndex c = frontier[i];
        for (NeighbourFn step : DIRECTION_ORDER) {
            const CellIndex next = step(c);
            if (!seen[next] && grid.IsOpen(next)) {
                seen[next] = true;
                towardFrom[next] = c;
                frontier.push_back(next);
            }
        }
    }
    return static_cast<int>(frontier.size());
}

int CountReachableOpenCells(const MazeGrid& grid) {
    std::vector<CellIndex> towardStart;
    return SearchOpenCells(grid, START_CELL, towardStart);
}

int CountOpenCells(const MazeGrid& grid) {
    int open = 0;
    for (int c = 0; c < GRID_CELLS; ++c) open += grid.IsOpen(static_cast<CellIndex>(c)) ? 1 : 0;
    return open;
}

}  // namespace kelmora
