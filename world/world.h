// The torus grid, cell addresses with per-byte wrap-around, and the cell flags.
#pragma once

#include <array>
#include <cstdint>

namespace kelmora {

// High byte: row y; low byte: column x. Every value addresses a cell.
using CellIndex = std::uint16_t;

inline constexpr std::uint8_t CELL_WALL = 0x01;
inline constexpr std::uint8_t CELL_PLAYER = 0x02;
inline constexpr std::uint8_t CELL_ALIEN = 0x04;
inline constexpr std::uint8_t CELL_GOAL = 0x80;

inline constexpr int GRID_SIDE = 256;
inline constexpr int GRID_CELLS = GRID_SIDE * GRID_SIDE;

inline constexpr CellIndex START_CELL = 0x0000;
inline constexpr CellIndex GOAL_CELL = 0x8080;

constexpr CellIndex MakeCell(int x, int y) {
    return static_cast<CellIndex>(((y & 0xFF) << 8) | (x & 0xFF));
}

// Each neighbour changes one byte modulo 256 and never carries into the other.
// A row step is a plain 16-bit add, since the row is the high byte.
constexpr CellIndex CellUp(CellIndex c) { return static_cast<CellIndex>(c - 0x100); }
constexpr CellIndex CellDown(CellIndex c) { return static_cast<CellIndex>(c + 0x100); }
constexpr CellIndex CellRight(CellIndex c) {
    return static_cast<CellIndex>((c & 0xFF00) | ((c + 1) & 0x00FF));
}
constexpr CellIndex CellLeft(CellIndex c) {
    return static_cast<CellIndex>((c & 0xFF00) | ((c - 1) & 0x00FF));
}

// The order in which every scan of neighbours runs: up, right, down, left.
using NeighbourFn = CellIndex (*)(CellIndex);
inline constexpr std::array<NeighbourFn, 4> DIRECTION_ORDER = {CellUp, CellRight, CellDown,
                                                               CellLeft};

// One neighbour function as a type, so a call through it is direct and inlined.
template <NeighbourFn Step>
struct DirectionStep {
    constexpr CellIndex operator()(CellIndex c) const { return Step(c); }
};

// Calls visit(step) for each direction in DIRECTION_ORDER, unrolled: the hot
// scans (builder, movers) use this instead of calls through pointers.
template <class Visit>
constexpr void ForEachDirection(Visit&& visit) {
    visit(DirectionStep<DIRECTION_ORDER[0]>{});
    visit(DirectionStep<DIRECTION_ORDER[1]>{});
    visit(DirectionStep<DIRECTION_ORDER[2]>{});
    visit(DirectionStep<DIRECTION_ORDER[3]>{});
}

// Half a torus away in both coordinates, rounded down to an even room cell.
// Adding 128 modulo 256 flips a byte's top bit, so no carry can cross bytes.
constexpr CellIndex OppositeCell(CellIndex c) {
    return static_cast<CellIndex>((c ^ 0x8080) & 0xFEFE);
}

constexpr bool IsRoomCell(CellIndex c) { return (c & 0x0101) == 0; }
constexpr bool IsPillarCell(CellIndex c) { return (c & 0x0101) == 0x0101; }
constexpr bool IsLinkCell(CellIndex c) { return !IsRoomCell(c) && !IsPillarCell(c); }

// One byte per cell, indexed by CellIndex, so no access needs a bounds test.
struct MazeGrid {
    std::array<std::uint8_t, GRID_CELLS> cells;

    std::uint8_t& operator[](CellIndex c) { return cells[c]; }
    std::uint8_t operator[](CellIndex c) const { return cells[c]; }
    bool IsOpen(CellIndex c) const { return (cells[c] & CELL_WALL) == 0; }
};

}  // namespace kelmora
