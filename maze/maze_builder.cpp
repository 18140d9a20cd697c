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
#include "maze/maze_builder.h"

#include <cstring>

namespace kelmora {

template <class PendingList>
void BasicMazeBuilder<PendingList>::ResetMaze() {
    std::memset(m_grid.cells.data(), CELL_WALL, m_grid.cells.size());
    m_pending.Clear();
    Open(START_CELL);
    currentRoom = START_CELL;
    mazeComplete = 0;
    m_random.ReseedRandom();
}

template <class PendingList>
void BasicMazeBuilder<PendingList>::ScanRoom(CellIndex room) {
    m_candidateCount = 0;
    for (NeighbourFn step : DIRECTION_ORDER) {
        const CellIndex link = step(room);
        if (m_grid.IsOpen(link)) continue;
        const CellIndex beyond = step(link);
        if (!m_grid.IsOpen(beyond)) {
            m_pending.Push(link);
            m_candidates[m_candidateCount++] = {link, beyond};
        } else {
            RemovePending(link);  // both rooms are in the maze: opening it would close a loop
        }
    }
}

template <class PendingList>
void BasicMazeBuilder<PendingList>::RemovePending(CellIndex link) {
    m_pending.Remove(link);
    if (m_pending.Count() == 0) mazeComplete = 1;
}

template <class PendingList>
void BasicMazeBuilder<PendingList>::DeadEndJump() {
    for (;;) {
        if (m_pending.Count() == 0) {
            mazeComplete = 1;
            return;
        }
        const auto slot = m_random.RandomIndexWide(static_cast<std::uint16_t>(m_pending.Count()));
        const CellIndex link = m_pending.At(slot);
        if (m_grid.IsOpen(link)) {  // spent: opened by an earlier jump
            RemovePending(link);
            continue;
        }
        Open(link);
        const CellIndex room = RockRoomBeside(m_grid, link);
        Open(room);
        currentRoom = room;
        return;  // the link stays listed as a spent entry
    }
}

template <class PendingList>
void BasicMazeBuilder<PendingList>::CarveStep() {
    if (mazeComplete) return;
    for (;;) {
        ScanRoom(currentRoom);
        if (mazeComplete) return;
        if (m_candidateCount != 0) break;
        DeadEndJump();
        if (mazeComplete) return;
    }
    const Candidate chosen =
        m_candidateCount == 1
            ? m_candidates[0]
            : m_candidates[m_random.RandomIndex(static_cast<std::uint32_t>(m_candidateCount))];
    Open(chosen.link);
    Open(chosen.room);
    currentRoom = chosen.room;
    RemovePending(chosen.link);
}

template class BasicMazeBuilder<IndexedPendingList>;
template class BasicMazeBuilder<LinearPendingList>;

}  // namespace kelmora
