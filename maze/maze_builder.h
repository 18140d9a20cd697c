// Carves a perfect maze into the torus grid a step at a time, from a frontier of pending links.
//
// Why the result is a tree, even though the lattice wraps around: a room is
// opened only together with one link that joins it to a room already open,
// and a link is opened only while the room beyond it is still rock. So every
// opening adds one room and one edge to a connected graph, which keeps it a
// tree. A link whose far room has meanwhile been opened some other way is
// dropped from the frontier when its second room is scanned and stays rock:
// opening it would close a loop. The wrap changes none of this; it only
// means every room has four link neighbours and the frontier has no edge.
#pragma once

#include <cstdint>
#include <cstring>

#include "maze/pending_list.h"
#include "random/random_source.h"
#include "world/world.h"

namespace kelmora {

// Rooms have even x and y, links exactly one odd coordinate, pillars both odd.
inline constexpr int ROOM_COUNT = (GRID_SIDE / 2) * (GRID_SIDE / 2);
inline constexpr int MAZE_OPEN_CELLS = 2 * ROOM_COUNT - 1;  // every room and the links of a tree

// Of a link's two rooms, the first (above a vertical link, left of a
// horizontal one) if it is rock, else the second, taken without a test.
inline CellIndex RockRoomBeside(const MazeGrid& grid, CellIndex link) {
    const bool vertical = (link & 0x0100) != 0;  // odd y: joins the rooms above and below
    const CellIndex first = vertical ? CellUp(link) : CellLeft(link);
    if (!grid.IsOpen(first)) return first;
    return vertical ? CellDown(link) : CellRight(link);
}

// Random needs ReseedRandom, RandomIndex and RandomIndexWide; the benchmarks
// pass one that records the draws.
template <class PendingList, class Random = RandomSource>
class BasicMazeBuilder {
public:
    BasicMazeBuilder(MazeGrid& grid, Random& random) : m_grid(grid), m_random(random) {}

    // Solid rock but for the start cell, an empty frontier, and a fresh random stream.
    void ResetMaze() {
        std::memset(m_grid.cells.data(), CELL_WALL, m_grid.cells.size());
        m_pending.Clear();
        Open(START_CELL);
        m_currentRoom = START_CELL;
        m_mazeComplete = false;
        m_random.ReseedRandom();
    }

    // Opens at least one room, or does nothing (and draws nothing) once the maze is complete.
    void CarveStep() {
        if (m_mazeComplete) return;
        for (;;) {
            ScanRoom(m_currentRoom);
            if (m_mazeComplete) return;
            if (m_candidateCount != 0) break;
            DeadEndJump();
            if (m_mazeComplete) return;
        }
        const Candidate chosen =
            m_candidateCount == 1
                ? m_candidates[0]
                : m_candidates[m_random.RandomIndex(static_cast<std::uint32_t>(m_candidateCount))];
        Open(chosen.link);
        Open(chosen.room);
        m_currentRoom = chosen.room;
        RemovePending(chosen.link);  // listed by this very scan
    }

    bool IsComplete() const { return m_mazeComplete; }
    CellIndex CurrentRoom() const { return m_currentRoom; }
    const PendingList& Pending() const { return m_pending; }

private:
    struct Candidate {
        CellIndex link;
        CellIndex room;
    };

    // Lists the rock links toward rock rooms as candidates and pending links;
    // drops a rock link whose far room is already open.
    void ScanRoom(CellIndex room) {
        m_candidateCount = 0;
        ForEachDirection([&](auto step) {
            const CellIndex link = step(room);
            if (m_grid.IsOpen(link)) return;
            const CellIndex beyond = step(link);
            if (!m_grid.IsOpen(beyond)) {
                m_pending.Push(link);
                m_candidates[m_candidateCount++] = {link, beyond};
            } else {
                RemovePending(link);
            }
        });
    }

    void RemovePending(CellIndex link) {
        m_pending.Remove(link);
        if (m_pending.Count() == 0) m_mazeComplete = true;
    }

    // Resumes at a pending link chosen uniformly over the list, discarding
    // links that earlier jumps opened, and opens it with its rock room.
    void DeadEndJump() {
        for (;;) {
            if (m_pending.Count() == 0) {
                m_mazeComplete = true;
                return;
            }
            const auto slot =
                m_random.RandomIndexWide(static_cast<std::uint16_t>(m_pending.Count()));
            const CellIndex link = m_pending.At(slot);
            if (m_grid.IsOpen(link)) {
                RemovePending(link);
                continue;
            }
            Open(link);
            const CellIndex room = RockRoomBeside(m_grid, link);
            Open(room);
            m_currentRoom = room;
            return;  // the link stays listed as a spent entry
        }
    }

    void Open(CellIndex c) { m_grid[c] &= static_cast<std::uint8_t>(~CELL_WALL); }

    MazeGrid& m_grid;
    Random& m_random;
    CellIndex m_currentRoom = START_CELL;  // the newest room; the next scan starts here
    bool m_mazeComplete = false;
    PendingList m_pending;
    Candidate m_candidates[4];
    int m_candidateCount = 0;
};

using MazeBuilder = BasicMazeBuilder<IndexedPendingList>;

}  // namespace kelmora
