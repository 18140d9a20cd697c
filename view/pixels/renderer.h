// The game view's pixels: the colour table and the whole visible torus drawn into a 32-bit buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "world/world.h"

namespace kelmora {

// Pixel values 0x00RRGGBB indexed by a cell's whole flag byte.
using ColorTable = std::array<std::uint32_t, 256>;

inline constexpr std::uint32_t COLOR_FLOOR = 0x000000;   // black
inline constexpr std::uint32_t COLOR_ROCK = 0x008000;    // dark green, whatever else is marked
inline constexpr std::uint32_t COLOR_ALIEN = 0xFF0000;   // red
inline constexpr std::uint32_t COLOR_PLAYER = 0xC0FFFF;  // pale cyan
inline constexpr std::uint32_t COLOR_GOAL = 0xFFFF00;    // yellow: any other mark

// By precedence: floor, rock, alien, player, anything else (the goal).
// Returns false if entry 128, the open goal cell, is not yellow.
bool BuildColorTable(ColorTable& table);

// The same colours with the top byte set, for surfaces that keep alpha.
ColorTable OpaqueCopy(const ColorTable& table);

// Where the cells go in a client area of width x height at cellSize s (device
// pixels per cell edge; see DeviceCellSize). Cell offset (i, j) has its top-left
// pixel at (x0 + s*i, y0 + s*j); columns -nx..nx-1 and rows -ny..ny-1 are drawn.
struct ViewGeometry {
    int width, height, cellSize;
    int nx, ny;
    int x0, y0;
};
ViewGeometry ComputeGeometry(int width, int height, int cellSize);

// Device pixels per cell edge: the zoom times the device pixel ratio, rounded
// to the nearest whole number, at least 1. So 1, 2, 3 at ratio 1; 2, 3, 5 at 1.5.
// The geometry above then applies in device pixels.
int DeviceCellSize(int zoom, double devicePixelRatio);

// Draws every visible cell into pixels (row by row, width per row). Pixels
// that no cell covers (fewer than cellSize columns and rows at the right and
// bottom edges) are left as they were. Does nothing for an empty area.
void RenderCells(const MazeGrid& grid, const ColorTable& colors, std::uint32_t* pixels, int width,
                 int height, int cellSize);
// The same into a frame whose rows lie stride pixels apart (stride >= width).
void RenderCells(const MazeGrid& grid, const ColorTable& colors, std::uint32_t* pixels, int width,
                 int height, int cellSize, std::ptrdiff_t stride);
// Only the pixel rows firstRow .. endRow - 1 of that frame, exactly as RenderCells
// writes them, whatever the other rows hold.
void RenderRows(const MazeGrid& grid, const ColorTable& colors, std::uint32_t* pixels, int width,
                int height, int cellSize, std::ptrdiff_t stride, int firstRow, int endRow);

}  // namespace kelmora
