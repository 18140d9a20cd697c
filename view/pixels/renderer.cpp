// The game view's pixels: the colour table and the whole visible torus drawn into a 32-bit buffer.
//
// The torus repeats every 256 cells, so the frame repeats every 256 * cellSize
// pixels both ways, and the cellSize pixel rows of one cell row are all alike. The
// renderer looks up colours for at most one period of each distinct pixel
// row and copies everything else, which writes exactly the pixels that
// drawing every cell square one by one (clipped to the client area) would.
#include "view/pixels/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelmora {
namespace {

// Floor division for a possibly negative numerator and a positive divisor.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::uint32_t ColorOf(std::uint8_t flags) {
    if (flags == 0) return COLOR_FLOOR;
    if (flags & CELL_WALL) return COLOR_ROCK;
    if (flags & CELL_ALIEN) return COLOR_ALIEN;
    if (flags & CELL_PLAYER) return COLOR_PLAYER;
    return COLOR_GOAL;
}

// One pixel row for a cell row, from x = 0 to xEnd: one period by lookup, the rest by copying.
void DrawPixelRow(const std::uint8_t* cellRow, const ColorTable& colors, std::uint32_t* out,
                  const ViewGeometry& g, int xEnd) {
    const int period = GRID_SIDE * g.cellSize;
    const int first = std::min(xEnd, period);
    // Pixel x shows column floor((x - x0) / z); walk it cell by cell.
    int x = 0;
    int column = FloorDiv(-g.x0, g.cellSize);
    int left = g.x0 + column * g.cellSize;  // the first pixel of that column's square
    while (x < first) {
        const std::uint32_t color = colors[cellRow[column & 0xFF]];
        const int end = std::min(first, left + g.cellSize);
        for (; x < end; ++x) out[x] = color;
        ++column;
        left += g.cellSize;
    }
    for (int done = first; done < xEnd;) {
        const int chunk = std::min(done, xEnd - done);
        std::memcpy(out + done, out, static_cast<std::size_t>(chunk) * sizeof *out);
        done += chunk;
    }
}

}  // namespace

bool BuildColorTable(ColorTable& table) {
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = ColorOf(static_cast<std::uint8_t>(b));
    return table[CELL_GOAL] == COLOR_GOAL;
}

ColorTable OpaqueCopy(const ColorTable& table) {
    ColorTable opaque;
    for (std::size_t b = 0; b < table.size(); ++b) opaque[b] = table[b] | 0xFF000000u;
    return opaque;
}

int DeviceCellSize(int zoom, double devicePixelRatio) {
    return std::max(1, static_cast<int>(std::lround(zoom * devicePixelRatio)));
}

ViewGeometry ComputeGeometry(int width, int height, int cellSize) {
    ViewGeometry g{width, height, cellSize, 0, 0, 0, 0};
    const int hw = width / 2, hh = height / 2;
    g.nx = (hw - cellSize / 2) / cellSize + 1;
    g.ny = (hh - cellSize / 2) / cellSize + 1;
    g.x0 = width / 2 - cellSize / 2;
    g.y0 = height / 2 - cellSize / 2;
    return g;
}

void RenderCells(const MazeGrid& grid, const ColorTable& colors, std::uint32_t* pixels, int width,
                 int height, int cellSize) {
    RenderCells(grid, colors, pixels, width, height, cellSize, width);
}

void RenderCells(const MazeGrid& grid, const ColorTable& colors, std::uint32_t* pixels, int width,
                 int height, int cellSize, std::ptrdiff_t stride) {
    RenderRows(grid, colors, pixels, width, height, cellSize, stride, 0, height);
}

// A row is copied only from rows this call has drawn itself, so a range of rows
// comes out as the whole frame has it whatever the buffer held before.
void RenderRows(const MazeGrid& grid, const ColorTable& colors, std::uint32_t* pixels, int width,
                int height, int cellSize, std::ptrdiff_t stride, int firstRow, int endRow) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    const ViewGeometry g = ComputeGeometry(width, height, cellSize);
    // Pixels at and beyond the end of the last column and row belong to no cell.
    const int xEnd = std::min(width, g.x0 + cellSize * g.nx);
    const int yEnd = std::min({height, g.y0 + cellSize * g.ny, endRow});
    const int period = GRID_SIDE * cellSize;
    const auto rowBytes = static_cast<std::size_t>(xEnd) * sizeof *pixels;

    firstRow = std::max(0, firstRow);
    for (int y = firstRow; y < yEnd; ++y) {
        std::uint32_t* row = pixels + y * stride;
        const int offset = FloorDiv(y - g.y0, cellSize);  // the cell row's offset from row 0
        if (y - period >= firstRow) {
            std::memcpy(row, row - period * stride, rowBytes);
        } else if (y > firstRow && FloorDiv(y - 1 - g.y0, cellSize) == offset) {
            std::memcpy(row, row - stride, rowBytes);
        } else {
            const std::uint8_t* cellRow =
                &grid.cells[static_cast<std::size_t>(offset & (GRID_SIDE - 1)) * GRID_SIDE];
            DrawPixelRow(cellRow, colors, row, g, xEnd);
        }
    }
}

}  // namespace kelmora
