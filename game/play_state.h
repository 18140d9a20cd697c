// The play state of a stage and the routines that move the player's and aliens' marks.
#pragma once

#include <cstdint>

#include "world/keys.h"
#include "world/world.h"

namespace kelmora {

enum MoveMode : std::int32_t {
    MODE_MANUAL = 0,    // moves only by arrow keys
    MODE_CORRIDOR = 1,  // runs along corridors
    MODE_RANDOM = 2,    // random walk
    MODE_MEMORY = 3,    // depth-first walk with branch memory
};

inline constexpr int ALIEN_COUNT = 30;
inline constexpr std::int32_t START_HIT_POINTS = 20;

struct Alien {
    CellIndex pos;
    CellIndex prev;

    bool operator==(const Alien&) const = default;
};

struct PlayState {
    CellIndex m_playerPos = START_CELL;
    CellIndex m_playerPrev = START_CELL;  // passed to the strategies as the previous cell
    MoveMode m_mode = MODE_MANUAL;
    std::int32_t m_hitPoints = START_HIT_POINTS;
    Alien m_aliens[ALIEN_COUNT]{};
    std::int32_t m_elapsedCycles = 0;  // play ticks of this stage
    std::int32_t m_tickCount = 0;  // ticks since start-up; stops counting at the end of the title
    std::int32_t m_skippedCycles = 0;  // m_elapsedCycles when S last completed the maze
    std::int32_t m_zoom = 1;           // pixels per cell edge
    std::uint32_t m_pendingKey = 0;    // the last accepted key not yet applied; 0 = none
    HeldModifiers m_pendingModifiers;  // Shift and Ctrl as held when that key was pressed

    bool operator==(const PlayState&) const = default;
};

// Neither routine tests walls; the callers do where it matters.
void MovePlayer(PlayState& play, MazeGrid& grid, CellIndex to);
void MoveAlien(PlayState& play, MazeGrid& grid, int i, CellIndex to);
// Sends alien i to the opposite side of the torus, even into rock.
void RespawnAlien(PlayState& play, MazeGrid& grid, int i);
void MarkAllAliens(const PlayState& play, MazeGrid& grid);

}  // namespace kelmora
