// The presented frame kept between ticks: only the squares of cells whose byte changed are
// rewritten.
#include "view/pixels/frame_tracker.h"

#include <algorithm>
#include <cstring>

namespace kelmora {
namespace {

// The first offset from `first` on whose cell column (or row) is `index`: offsets repeat every 256.
int FirstOffsetOf(int index, int first) { return first + ((index - first) & 0xFF); }

}  // namespace

FrameTracker::FrameTracker() : m_shown(std::make_unique<MazeGrid>()) {}

// A frame of another size or cell size is laid out anew and drawn whole.
void FrameTracker::FitGeometry(int width, int height, int cellSize) {
    if (width == m_geometry.width && height == m_geometry.height && cellSize == m_geometry.cellSize)
        return;
    m_valid = false;
    m_geometry = ComputeGeometry(width, height, cellSize);
    m_xEnd = std::min(width, m_geometry.x0 + cellSize * m_geometry.nx);
    m_yEnd = std::min(height, m_geometry.y0 + cellSize * m_geometry.ny);
    // At most every other cell row on screen starts a band of its own.
    const std::size_t mostBands = static_cast<std::size_t>(m_geometry.ny) + 1;
    if (m_bands.size() < mostBands) m_bands.resize(mostBands);
}

bool FrameTracker::FindChanges(const MazeGrid& grid, int width, int height, int cellSize) {
    m_bandCount = 0;
    m_changesFound = false;
    FitGeometry(width, height, cellSize);
    if (!m_valid || width <= 0 || height <= 0) return true;
    if (!FindChangedCells(grid)) {
        m_valid = false;
        return true;
    }
    for (int k = 0; k < m_changedCount; ++k)
        m_rowChanged[m_changed[static_cast<std::size_t>(k)] >> 8] = true;
    CollectBands();
    m_changesFound = true;
    return false;
}

bool FrameTracker::Draw(const MazeGrid& grid, const ColorTable& colors, const PixelSurface& surface,
                        int cellSize) {
    return Draw(grid, colors, surface, cellSize, {});
}

bool FrameTracker::Draw(const MazeGrid& grid, const ColorTable& colors, const PixelSurface& surface,
                        int cellSize, std::span<const PixelBand> lost) {
    if (surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0) {
        m_valid = false;
        return false;
    }
    FitGeometry(surface.width, surface.height, cellSize);
    if (!m_valid || !m_changesFound || surface.pixels != m_surface.pixels ||
        surface.stride != m_surface.stride) {
        RenderWhole(grid, colors, surface);
        return true;
    }
    for (int k = 0; k < m_changedCount; ++k) {
        const CellIndex cell = m_changed[static_cast<std::size_t>(k)];
        (*m_shown)[cell] = grid[cell];
        WriteCell(surface, cell, colors[grid[cell]]);
    }
    for (const PixelBand& band : lost) RenderBand(grid, colors, surface, band);
    m_changesFound = false;
    return false;
}

void FrameTracker::Accept(const MazeGrid& grid) {
    if (m_valid && m_changesFound) {
        for (int k = 0; k < m_changedCount; ++k) {
            const CellIndex cell = m_changed[static_cast<std::size_t>(k)];
            (*m_shown)[cell] = grid[cell];
        }
    } else {
        *m_shown = grid;
    }
    m_surface = {};
    m_valid = true;
    m_changesFound = false;
}

void FrameTracker::RenderWhole(const MazeGrid& grid, const ColorTable& colors,
                               const PixelSurface& surface) {
    RenderBand(grid, colors, surface, {0, m_geometry.height});
    *m_shown = grid;
    m_surface = surface;
    m_valid = true;
    m_changesFound = false;
    m_bandCount = 0;
}

// The rows as the whole frame has them. The strips no cell covers are cleared too,
// so they never keep another zoom's pixels.
void FrameTracker::RenderBand(const MazeGrid& grid, const ColorTable& colors,
                              const PixelSurface& surface, const PixelBand& band) const {
    const ViewGeometry& g = m_geometry;
    const int top = std::max(0, band.top), bottom = std::min(g.height, band.bottom);
    RenderRows(grid, colors, surface.pixels, g.width, g.height, g.cellSize, surface.stride, top,
               bottom);
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = surface.pixels + y * surface.stride;
        std::fill(row + (y < m_yEnd ? m_xEnd : 0), row + g.width, UncoveredPixel(colors));
    }
}

// False when more cells changed than are worth following one by one.
bool FrameTracker::FindChangedCells(const MazeGrid& grid) {
    m_changedCount = 0;
    const std::uint8_t* now = grid.cells.data();
    const std::uint8_t* shown = m_shown->cells.data();
    for (int base = 0; base < GRID_CELLS; base += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, now + base, 8);
        std::memcpy(&b, shown + base, 8);
        if (a == b) continue;
        for (int c = base; c < base + 8; ++c) {
            if (now[c] == shown[c]) continue;
            if (m_changedCount == MAX_CHANGED_CELLS) return false;
            m_changed[static_cast<std::size_t>(m_changedCount++)] = static_cast<CellIndex>(c);
        }
    }
    return true;
}

// Every square the cell has on screen, clipped to the pixels that cells cover.
void FrameTracker::WriteCell(const PixelSurface& surface, CellIndex cell,
                             std::uint32_t color) const {
    const ViewGeometry& g = m_geometry;
    const int z = g.cellSize;
    const int firstColumn = FirstOffsetOf(cell & 0xFF, -g.nx);
    const int firstRow = FirstOffsetOf(cell >> 8, -g.ny);
    for (int j = firstRow; j < g.ny; j += GRID_SIDE) {
        const int top = std::max(0, g.y0 + z * j);
        const int bottom = std::min(m_yEnd, g.y0 + z * j + z);
        for (int y = top; y < bottom; ++y) {
            std::uint32_t* row = surface.pixels + y * surface.stride;
            for (int i = firstColumn; i < g.nx; i += GRID_SIDE) {
                const int left = std::max(0, g.x0 + z * i);
                const int right = std::min(m_xEnd, g.x0 + z * i + z);
                for (int x = left; x < right; ++x) row[x] = color;
            }
        }
    }
}

// The changed cell rows in every repeat, top to bottom, touching ones merged.
void FrameTracker::CollectBands() {
    const ViewGeometry& g = m_geometry;
    for (int j = -g.ny; j < g.ny; ++j) {
        if (!m_rowChanged[static_cast<std::size_t>(j & 0xFF)]) continue;
        const int top = std::max(0, g.y0 + g.cellSize * j);
        const int bottom = std::min(m_yEnd, g.y0 + g.cellSize * j + g.cellSize);
        if (top >= bottom) continue;
        if (m_bandCount > 0 && m_bands[m_bandCount - 1].bottom == top) {
            m_bands[m_bandCount - 1].bottom = bottom;
        } else {
            m_bands[m_bandCount++] = {top, bottom};
        }
    }
    for (int k = 0; k < m_changedCount; ++k)
        m_rowChanged[m_changed[static_cast<std::size_t>(k)] >> 8] = false;
}

}  // namespace kelmora
