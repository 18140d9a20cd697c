// Carves a perfect maze into the torus grid a step at a time, from a frontier of pending links.
#pragma once

#include <cstdint>

#include "game/world.h"
#include "maze/pending_list.h"
#include "random/random_source.h"

namespace kelmora {

// Rooms have even x and y, links exactly one odd coordinate, pillars both odd.
inline constexpr int ROOM_COUNT = 128 * 128;
inline constexpr int MAZE_OPEN_CELLS = 2 * ROOM_COUNT - 1;  // every room and the links of a tree

// Of a link's two rooms, the first (above a vertical link, left of a
// horizontal one) if it is rock, else the second, taken without a test.
inline CellIndex RockRoomBeside(const MazeGrid& grid, CellIndex link) {
    const bool vertical = (link & 0x0100) != 0;  // odd y: joins the rooms above and below
    const CellIndex first = vertical ? CellUp(link) : CellLeft(link);
    if (!grid.IsOpen(first)) return first;
    return vertical ? CellDown(link) : CellRight(link);
}

template <class PendingList>
class BasicMazeBuilder {
public:
    BasicMazeBuilder(MazeGrid& grid, RandomSource& random) : m_grid(grid), m_random(random) {}

    // Solid rock but for the start cell, an empty frontier, and a fresh random stream.
    void ResetMaze();
    // Opens at least one room, or does nothing (and draws nothing) once the maze is complete.
    void CarveStep();

    bool IsComplete() const { return mazeComplete != 0; }
    CellIndex CurrentRoom() const { return currentRoom; }
    const PendingList& Pending() const { return m_pending; }

private:
    struct Candidate {
        CellIndex link;
        CellIndex room;
    };

    void ScanRoom(CellIndex room);
    void RemovePending(CellIndex link);
    void DeadEndJump();
    void Open(CellIndex c) { m_grid[c] &= static_cast<std::uint8_t>(~CELL_WALL); }

    MazeGrid& m_grid;
    RandomSource& m_random;
    CellIndex currentRoom = START_CELL;  // the newest room; the next scan starts here
    int mazeComplete = 0;
    PendingList m_pending;
    Candidate m_candidates[4];
    int m_candidateCount = 0;
};

using MazeBuilder = BasicMazeBuilder<IndexedPendingList>;

extern template class BasicMazeBuilder<IndexedPendingList>;
extern template class BasicMazeBuilder<LinearPendingList>;

}  // namespace kelmora
