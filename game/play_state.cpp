// Moving the player's and aliens' marks between cells.
#include "game/play_state.h"

namespace kelmora {
namespace {

void Clear(MazeGrid& grid, CellIndex c, std::uint8_t flag) {
    grid[c] &= static_cast<std::uint8_t>(~flag);
}

}  // namespace

void MovePlayer(PlayState& play, MazeGrid& grid, CellIndex to) {
    play.m_playerPrev = play.m_playerPos;
    play.m_playerPos = to;
    Clear(grid, play.m_playerPrev, CELL_PLAYER);
    grid[to] |= CELL_PLAYER;
}

// The old mark goes even if another alien still stands there; it is only a display mark.
void MoveAlien(PlayState& play, MazeGrid& grid, int i, CellIndex to) {
    Alien& alien = play.m_aliens[i];
    alien.prev = alien.pos;
    alien.pos = to;
    Clear(grid, alien.prev, CELL_ALIEN);
    grid[to] |= CELL_ALIEN;
}

void RespawnAlien(PlayState& play, MazeGrid& grid, int i) {
    Alien& alien = play.m_aliens[i];
    Clear(grid, alien.pos, CELL_ALIEN);
    alien.pos = alien.prev = OppositeCell(alien.pos);
    grid[alien.pos] |= CELL_ALIEN;
}

void MarkAllAliens(const PlayState& play, MazeGrid& grid) {
    for (const Alien& alien : play.m_aliens) grid[alien.pos] |= CELL_ALIEN;
}

}  // namespace kelmora
