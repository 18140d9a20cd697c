// The renderer: colour precedence, the geometry of the visible torus, and exact pixels
// against a plain cell-by-cell reference.
#include <gtest/gtest.h>

#include <vector>

#include "view/pixels/renderer.h"

namespace kelmora {
namespace {

constexpr std::uint32_t UNTOUCHED = 0xDEADBEEF;

// The cell shown at a signed column and row offset from cell (0, 0): the
// low 8 bits of each offset, as MakeCell takes them.
constexpr CellIndex OffsetToCell(int i, int j) { return MakeCell(i, j); }

// Draws every cell square on its own, clipped to the client area: the slow, obvious way.
void ReferenceRender(const MazeGrid& grid, const ColorTable& colors, std::vector<std::uint32_t>& px,
                     int w, int h, int z) {
    const ViewGeometry g = ComputeGeometry(w, h, z);
    for (int j = -g.ny; j < g.ny; ++j) {
        for (int i = -g.nx; i < g.nx; ++i) {
            const std::uint32_t color = colors[grid[OffsetToCell(i, j)]];
            for (int y = g.y0 + z * j; y < g.y0 + z * j + z; ++y) {
                for (int x = g.x0 + z * i; x < g.x0 + z * i + z; ++x) {
                    if (x >= 0 && x < w && y >= 0 && y < h)
                        px[static_cast<std::size_t>(y * w + x)] = color;
                }
            }
        }
    }
}

// Every cell a different colour from its neighbours, so a shifted cell shows.
struct Scene {
    std::unique_ptr<MazeGrid> grid = std::make_unique<MazeGrid>();
    ColorTable colors;
    Scene() {
        for (int c = 0; c < GRID_CELLS; ++c)
            grid->cells[static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>((c & 0xFF) * 7 + (c >> 8) * 13);
        for (int b = 0; b < 256; ++b)
            colors[static_cast<std::size_t>(b)] =
                0x00010203u * static_cast<std::uint32_t>(b) + 0x1000000u;
    }
    std::vector<std::uint32_t> Render(int w, int h, int z) const {
        std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                      UNTOUCHED);
        RenderCells(*grid, colors, px.data(), w, h, z);
        return px;
    }
    std::uint32_t ColorOfColumn(int column, int row) const {
        return colors[(*grid)[MakeCell(column, row)]];
    }
};

TEST(ColorTable, FollowsThePrecedenceOfTheFlags) {
    ColorTable table;
    EXPECT_TRUE(BuildColorTable(table));
    struct Case {
        std::uint8_t flags;
        std::uint32_t color;
    };
    const Case cases[] = {
        {0x00, 0x000000}, {0x01, 0x008000}, {0x87, 0x008000}, {0x81, 0x008000},
        {0x05, 0x008000}, {0x04, 0xFF0000}, {0x06, 0xFF0000}, {0x86, 0xFF0000},
        {0x02, 0xC0FFFF}, {0x82, 0xC0FFFF}, {0x80, 0xFFFF00}, {0x08, 0xFFFF00},
    };
    for (const Case& c : cases) EXPECT_EQ(table[c.flags], c.color) << int(c.flags);
    const ColorTable opaque = OpaqueCopy(table);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(opaque[static_cast<std::size_t>(b)],
                  table[static_cast<std::size_t>(b)] | 0xFF000000u);
}

TEST(ViewGeometry, MatchesTheWorkedExamples) {
    const ViewGeometry a = ComputeGeometry(800, 600, 2);
    EXPECT_EQ(a.nx, 200);
    EXPECT_EQ(a.ny, 150);
    EXPECT_EQ(a.x0, 399);
    EXPECT_EQ(a.y0, 299);
    const ViewGeometry b = ComputeGeometry(640, 480, 1);
    EXPECT_EQ(b.nx, 321);
    EXPECT_EQ(b.ny, 241);
    EXPECT_EQ(b.x0, 320);
    EXPECT_EQ(b.y0, 240);
    EXPECT_EQ(OffsetToCell(-1, 0), 0x00FF);
    EXPECT_EQ(OffsetToCell(256, -1), 0xFF00);
}

TEST(Renderer, EqualsTheCellByCellReference) {
    struct Case {
        int w, h, z;
    };
    const Case cases[] = {
        {800, 600, 2},
        {640, 480, 1},
        {600, 300, 1},
        {1, 1, 1},
        {1, 1, 3},
        {2, 2, 2},
        {7, 5, 3},
        {1200, 900, 3},
        {1000, 700, 1},
        {400, 1, 2},
        {1, 400, 3},
        {1537, 801, 2},
        // The uncovered strips: W mod 4 = 0, 1, 3 at zoom 2; W mod 6 = 0, 1, 5 at zoom 3.
        {404, 401, 2},
        {405, 403, 2},
        {407, 404, 2},
        {606, 601, 3},
        {607, 605, 3},
        {605, 606, 3},
    };
    Scene scene;
    for (const Case& c : cases) {
        std::vector<std::uint32_t> expected(
            static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h), UNTOUCHED);
        ReferenceRender(*scene.grid, scene.colors, expected, c.w, c.h, c.z);
        EXPECT_EQ(scene.Render(c.w, c.h, c.z), expected) << c.w << "x" << c.h << " zoom " << c.z;
    }
}

// A range of rows comes out as in the whole frame, even where the rows it would
// copy from lie outside it and hold something else; no other row is touched.
TEST(Renderer, RowRangesEqualTheWholeFramesRows) {
    struct Case {
        int w, h, z, first, end;
    };
    const Case cases[] = {
        {800, 600, 1, 0, 600},      {800, 600, 1, 299, 300},
        {800, 600, 2, 300, 301},                                // one row, mid-cell
        {800, 600, 3, 298, 304},    {900, 1700, 1, 700, 1100},  // past a whole period of the torus
        {900, 1700, 3, 1000, 1700}, {405, 403, 2, 398, 403},    // into the row no cell covers
        {300, 200, 2, 150, 900},    {300, 200, 2, -5, 3},
        {300, 200, 2, 50, 50},      {300, 200, 2, 90, 40},
    };
    Scene scene;
    for (const Case& c : cases) {
        const auto whole = scene.Render(c.w, c.h, c.z);
        std::vector<std::uint32_t> px(whole.size(), UNTOUCHED - 1);
        RenderRows(*scene.grid, scene.colors, px.data(), c.w, c.h, c.z, c.w, c.first, c.end);
        for (int y = 0; y < c.h; ++y) {
            const auto row = static_cast<std::ptrdiff_t>(y) * c.w;
            const bool inside = y >= c.first && y < c.end;
            for (int x = 0; x < c.w; ++x) {
                const std::uint32_t want = whole[static_cast<std::size_t>(row + x)];
                const std::uint32_t got = px[static_cast<std::size_t>(row + x)];
                // Rows outside, and the strips no cell covers, stay as they were.
                ASSERT_EQ(got, inside && want != UNTOUCHED ? want : UNTOUCHED - 1)
                    << c.w << "x" << c.h << " zoom " << c.z << " rows " << c.first << ".." << c.end
                    << " at " << x << "," << y;
            }
        }
    }
}

TEST(Renderer, CentresCellZeroAtEveryZoom) {
    Scene scene;
    const std::uint32_t start = scene.ColorOfColumn(0, 0);
    for (int z = 1; z <= 3; ++z) {
        const auto px = scene.Render(800, 600, z);
        const int first = 400 - z / 2;
        for (int y = 300 - z / 2; y < 300 - z / 2 + z; ++y) {
            for (int x = first; x < first + z; ++x)
                EXPECT_EQ(px[static_cast<std::size_t>(y * 800 + x)], start) << z;
        }
        EXPECT_NE(px[static_cast<std::size_t>((300 - z / 2) * 800 + first - 1)], start);
        EXPECT_NE(px[static_cast<std::size_t>((300 - z / 2) * 800 + first + z)], start);
    }
}

TEST(Renderer, WideViewsShowTheTorusRepeated) {
    Scene scene;
    const auto px =
        scene.Render(600, 3, 1);  // offsets -300..299: columns 212..255, 0..255 twice, 0..43
    for (int x = 0; x < 600; ++x) {
        EXPECT_EQ(px[static_cast<std::size_t>(600 + x)], scene.ColorOfColumn((x + 212) % 256, 0))
            << x;
    }
    const auto vga = scene.Render(640, 480, 1);
    for (int x : {64, 320, 576})
        EXPECT_EQ(vga[static_cast<std::size_t>(240 * 640 + x)], scene.ColorOfColumn(0, 0));
}

TEST(Renderer, LeavesUncoveredStripsAndEmptyAreasAlone) {
    Scene scene;
    const auto px =
        scene.Render(405, 403, 2);  // W mod 4 = 1: the last two columns; H mod 4 = 3: the last row
    for (int y = 0; y < 403; ++y) {
        EXPECT_EQ(px[static_cast<std::size_t>(y * 405 + 404)], UNTOUCHED);
        EXPECT_EQ(px[static_cast<std::size_t>(y * 405 + 403)], UNTOUCHED);
        if (y < 402) {
            EXPECT_NE(px[static_cast<std::size_t>(y * 405 + 402)], UNTOUCHED) << y;
        }
    }
    for (int x = 0; x < 403; ++x) EXPECT_EQ(px[static_cast<std::size_t>(402 * 405 + x)], UNTOUCHED);
    std::uint32_t one = UNTOUCHED;
    RenderCells(*scene.grid, scene.colors, &one, 0, 5, 1);
    RenderCells(*scene.grid, scene.colors, &one, 5, 0, 1);
    RenderCells(*scene.grid, scene.colors, nullptr, 5, 5, 1);
    EXPECT_EQ(one, UNTOUCHED);
}

TEST(DeviceCellSize, IsTheZoomTimesTheRatioRounded) {
    struct Case {
        double ratio;
        int cells[3];  // zoom 1, 2, 3
    };
    const Case cases[] = {
        {1, {1, 2, 3}},   {1.5, {2, 3, 5}}, {2, {2, 4, 6}}, {1.25, {1, 3, 4}},
        {0.5, {1, 1, 2}}, {0.25, {1, 1, 1}}};  // never 0: a cell is at least one pixel
    for (const Case& c : cases) {
        for (int zoom = 1; zoom <= 3; ++zoom)
            EXPECT_EQ(DeviceCellSize(zoom, c.ratio), c.cells[zoom - 1]) << c.ratio;
    }
}

}  // namespace
}  // namespace kelmora
