// The presented frame kept between ticks: only the squares of cells whose byte changed are rewritten.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "game/world.h"
#include "view/renderer.h"

namespace kelmora {

// Device pixels per cell edge: the zoom times the device pixel ratio, rounded
// to the nearest whole number, at least 1. So 1, 2, 3 at ratio 1; 2, 3, 5 at 1.5.
int DeviceCellSize(int zoom, double devicePixelRatio);

// What the pixels that no cell covers show (the strips at the right and
// bottom edges at some cell sizes): black, as a zero-filled buffer.
inline constexpr std::uint32_t UNCOVERED_PIXEL = 0;

// Whole pixel rows top .. bottom - 1, across the full width of the frame.
struct PixelBand {
    int top;
    int bottom;
};

// Keeps a frame exactly equal to what RenderCells gives for the grid in a
// zero-filled buffer, and
// after each update tells which pixel rows it wrote. It compares the grid with
// a copy of the one last drawn; each changed cell is written in every place
// the torus repeats it on screen, and its cell row, in every repeat, becomes a
// band. Anything it cannot follow cell by cell (a new buffer, size or cell
// size, too many changed cells, Invalidate) renders the whole frame.
class FrameTracker {
public:
    // Beyond this many changed cells (a new stage, a maze completed at once)
    // one full render is cheaper than writing the cells one by one.
    static constexpr int MAX_CHANGED_CELLS = 1024;

    FrameTracker();

    // The next update renders the whole frame.
    void Invalidate() { m_valid = false; }

    // Brings pixels (width x height, cellSize pixels per cell edge) up to the
    // grid. True when it rendered the whole frame; otherwise Bands() lists the
    // rows it wrote, top to bottom and merged (none when nothing changed).
    // Allocates only when the frame's height grows past what it has seen.
    bool Update(const MazeGrid& grid, const ColorTable& colors, std::uint32_t* pixels, int width,
                int height, int cellSize);

    std::span<const PixelBand> Bands() const { return {m_bands.data(), m_bandCount}; }

private:
    bool RenderWhole(const MazeGrid& grid, const ColorTable& colors);
    bool FindChangedCells(const MazeGrid& grid);
    void WriteCell(CellIndex cell, std::uint32_t color);
    void CollectBands();

    std::unique_ptr<MazeGrid> m_shown;  // the grid the frame shows
    bool m_valid = false;
    std::uint32_t* m_pixels = nullptr;
    ViewGeometry m_geometry{};
    int m_xEnd = 0, m_yEnd = 0;  // pixels from here on belong to no cell

    std::array<CellIndex, MAX_CHANGED_CELLS> m_changed{};
    int m_changedCount = 0;
    std::array<bool, GRID_SIDE> m_rowChanged{};
    std::vector<PixelBand> m_bands;  // room for the most bands the height allows
    std::size_t m_bandCount = 0;
};

}  // namespace kelmora
