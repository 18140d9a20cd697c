// The presented frame kept between ticks: only the squares of cells whose byte changed are
// rewritten.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "view/pixels/renderer.h"
#include "world/world.h"

namespace kelmora {

// What the pixels that no cell covers show (the strips at the right and
// bottom edges at some cell sizes): black, the open floor's colour in the table
// drawn with, so opaque where the surface's alpha counts.
inline std::uint32_t UncoveredPixel(const ColorTable& colors) { return colors[0]; }

// Whole pixel rows top .. bottom - 1, across the full width of the frame.
struct PixelBand {
    int top;
    int bottom;
};

// A frame to draw into: width x height pixels, rows stride pixels apart.
struct PixelSurface {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// Keeps a frame exactly equal to what RenderCells gives for the grid in a
// buffer filled with UncoveredPixel, writing only what changed. It compares the grid with a
// copy of the one last drawn; each changed cell is written in every place the
// torus repeats it on screen, and its cell row, in every repeat, becomes a
// band. Anything it cannot follow cell by cell (a new surface, size or cell
// size, too many changed cells, Invalidate) renders the whole frame.
class FrameTracker {
public:
    // Beyond this many changed cells (a new stage, a maze completed at once)
    // one full render is cheaper than writing the cells one by one.
    static constexpr int MAX_CHANGED_CELLS = 1024;

    FrameTracker();

    // The next draw renders the whole frame.
    void Invalidate() { m_valid = false; }

    // Compares the grid with what was last drawn, for a frame of width x
    // height at cellSize pixels per cell edge. True when the whole frame must
    // be rendered; otherwise Bands() lists the rows of the changed cells, top to
    // bottom and merged (none when nothing changed). Writes no pixel.
    bool FindChanges(const MazeGrid& grid, int width, int height, int cellSize);

    // Brings the surface up to the grid: only the cells FindChanges found, if
    // it ran last, for this size and cell size, and the surface is the one
    // drawn before; else the whole frame. True when it rendered the whole frame.
    // Allocates only when the frame's height grows past what it has seen.
    bool Draw(const MazeGrid& grid, const ColorTable& colors, const PixelSurface& surface,
              int cellSize);
    // The same, for a surface whose pixel rows in `lost` the platform wiped since
    // the last draw (as a backing store clears the region it is about to paint):
    // those rows are drawn again in full.
    bool Draw(const MazeGrid& grid, const ColorTable& colors, const PixelSurface& surface,
              int cellSize, std::span<const PixelBand> lost);

    // Takes the grid as drawn without writing a pixel: for a tracker that follows
    // what a compositor was last given, with the pixels kept elsewhere.
    void Accept(const MazeGrid& grid);

    std::span<const PixelBand> Bands() const { return {m_bands.data(), m_bandCount}; }

private:
    void FitGeometry(int width, int height, int cellSize);
    void RenderWhole(const MazeGrid& grid, const ColorTable& colors, const PixelSurface& surface);
    void RenderBand(const MazeGrid& grid, const ColorTable& colors, const PixelSurface& surface,
                    const PixelBand& band) const;
    bool FindChangedCells(const MazeGrid& grid);
    void WriteCell(const PixelSurface& surface, CellIndex cell, std::uint32_t color) const;
    void CollectBands();

    std::unique_ptr<MazeGrid> m_shown;  // the grid the surface shows
    bool m_valid = false;               // m_shown is on m_surface
    bool m_changesFound = false;        // FindChanges listed cells that Draw has not written yet
    PixelSurface m_surface{};
    ViewGeometry m_geometry{};
    int m_xEnd = 0, m_yEnd = 0;  // pixels from here on belong to no cell

    std::array<CellIndex, MAX_CHANGED_CELLS> m_changed{};
    int m_changedCount = 0;
    std::array<bool, GRID_SIDE> m_rowChanged{};
    std::vector<PixelBand> m_bands;  // room for the most bands the height allows
    std::size_t m_bandCount = 0;
};

}  // namespace kelmora
