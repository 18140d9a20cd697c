// The kept frame: after every tick of random play, at many sizes and cell sizes, it equals a
// fresh full render pixel for pixel, and the bands it reports hold every pixel that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "test_support.h"
#include "view/pixels/frame_tracker.h"

namespace kelmora {
namespace {

constexpr std::uint32_t BLANK = 0xDEADBEEF;  // what a new buffer holds before its first render

// FindChanges, then Draw, as the view does for a frame it paints at once.
bool Update(FrameTracker& tracker, const MazeGrid& grid, const ColorTable& colors,
            const PixelSurface& surface, int cellSize) {
    tracker.FindChanges(grid, surface.width, surface.height, cellSize);
    return tracker.Draw(grid, colors, surface, cellSize);
}

// As the simulator renders: into a black buffer, so the strips no cell covers are black.
std::vector<std::uint32_t> FullRender(const MazeGrid& grid, const ColorTable& colors, int w, int h,
                                      int z) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                  UncoveredPixel(colors));
    RenderCells(grid, colors, px.data(), w, h, z);
    return px;
}

// Rows outside the bands must be exactly as they were: the view repaints only the bands.
void ExpectOnlyBandsChanged(const std::vector<std::uint32_t>& before,
                            const std::vector<std::uint32_t>& after,
                            std::span<const PixelBand> bands, int w, int h) {
    std::vector<bool> inBand(static_cast<std::size_t>(h), false);
    int last = -1;
    for (const PixelBand& band : bands) {
        ASSERT_LT(last, band.top) << "bands overlap, touch or are out of order";
        ASSERT_LT(band.top, band.bottom);
        ASSERT_LE(band.bottom, h);
        for (int y = band.top; y < band.bottom; ++y) inBand[static_cast<std::size_t>(y)] = true;
        last = band.bottom;
    }
    for (int y = 0; y < h; ++y) {
        if (inBand[static_cast<std::size_t>(y)]) continue;
        const auto row = static_cast<std::ptrdiff_t>(y) * w;
        ASSERT_TRUE(std::equal(before.begin() + row, before.begin() + row + w, after.begin() + row))
            << "row " << y << " changed outside the bands";
    }
}

std::uint32_t RandomKey(std::mt19937& rng) {
    // Mostly moves and modes; now and then a zoom, a finished maze or a new stage.
    static constexpr std::uint32_t KEYS[] = {
        VK_LEFT, VK_UP,    VK_RIGHT, VK_DOWN, 'F', 'W', 'N', 'R', VK_SPACE, VK_LEFT,
        VK_UP,   VK_RIGHT, VK_DOWN,  'F',     'W', '1', '2', '3', 'S',      VK_ESCAPE};
    return KEYS[std::uniform_int_distribution<std::size_t>(0, std::size(KEYS) - 1)(rng)];
}

struct Size {
    int w, h;
    double ratio;  // device pixel ratio: the cell edge is the zoom times it, rounded
    int pad;       // pixels past the end of each row, as in a window wider than the view
};

// The frame's own pixels, without the padding, which must stay untouched.
std::vector<std::uint32_t> Unpadded(const std::vector<std::uint32_t>& px, const Size& size) {
    std::vector<std::uint32_t> out;
    const int stride = size.w + size.pad;
    for (int y = 0; y < size.h; ++y) {
        const auto row = px.begin() + static_cast<std::ptrdiff_t>(y) * stride;
        out.insert(out.end(), row, row + size.w);
        EXPECT_TRUE(
            std::all_of(row + size.w, row + stride, [](std::uint32_t p) { return p == BLANK; }));
    }
    return out;
}

TEST(FrameTracker, EqualsAFullRenderAfterEveryTickOfRandomPlay) {
    const Size sizes[] = {
        {800, 600, 1, 0}, {1, 1, 1, 0},       {2, 3, 1.5, 3},      {7, 5, 2, 0},
        {255, 257, 1, 1}, {513, 300, 1.5, 0}, {401, 403, 2, 7},    {1537, 801, 1, 0},
        {600, 1, 1, 0},   {1, 500, 1.5, 2},   {1031, 517, 1.5, 0}, {800, 600, 1, 0},
    };
    testing::EngineFixture game;
    game.SkipTitle();
    ColorTable colors;
    BuildColorTable(colors);
    const ColorTable opaque = OpaqueCopy(colors);
    FrameTracker tracker;
    std::mt19937 rng(8);
    int wholeRenders = 0, quietTicks = 0, partialTicks = 0;

    for (const Size& size : sizes) {
        // A new buffer for every size, as a window makes one.
        std::vector<std::uint32_t> buffer(
            static_cast<std::size_t>(size.w + size.pad) * static_cast<std::size_t>(size.h), BLANK);
        const PixelSurface surface{buffer.data(), size.w, size.h, size.w + size.pad};
        std::vector<std::uint32_t> frame = Unpadded(buffer, size);
        for (int tick = 0; tick < 250; ++tick) {
            if (std::uniform_int_distribution<int>(0, 5)(rng) == 0)
                game.engine->OnKeyDown(RandomKey(rng));
            game.Ticks(1);
            const int z = DeviceCellSize(game.Play().m_zoom, size.ratio);
            const std::vector<std::uint32_t> before = frame;
            const bool whole = Update(tracker, game.Grid(), opaque, surface, z);
            frame = Unpadded(buffer, size);
            const auto expected = FullRender(game.Grid(), opaque, size.w, size.h, z);
            ASSERT_EQ(frame, expected)
                << size.w << "x" << size.h << " cell " << z << " tick " << tick;
            if (whole) {
                ++wholeRenders;
            } else {
                ExpectOnlyBandsChanged(before, frame, tracker.Bands(), size.w, size.h);
                ++(tracker.Bands().empty() ? quietTicks : partialTicks);
            }
        }
    }
    // The run went through every path: whole renders, cell-by-cell ticks, and ticks that changed
    // nothing.
    EXPECT_GT(wholeRenders, static_cast<int>(std::size(sizes)));
    EXPECT_GT(partialTicks, 1000);
    EXPECT_GT(quietTicks, 0);
}

TEST(FrameTracker, RendersWholeWhenItCannotFollowCellByCell) {
    testing::EngineFixture game;
    game.SkipTitle();
    game.Ticks(5);
    ColorTable colors;
    BuildColorTable(colors);
    FrameTracker tracker;
    std::vector<std::uint32_t> frame(100 * 80), other(100 * 80);
    const PixelSurface first{frame.data(), 100, 80, 100};
    const PixelSurface shorter{frame.data(), 100, 79, 100};
    const PixelSurface moved{other.data(), 100, 79, 100};
    EXPECT_TRUE(Update(tracker, game.Grid(), colors, first, 1));   // first frame
    EXPECT_FALSE(Update(tracker, game.Grid(), colors, first, 1));  // nothing changed
    EXPECT_TRUE(tracker.Bands().empty());
    EXPECT_TRUE(Update(tracker, game.Grid(), colors, first, 2));    // new cell size
    EXPECT_TRUE(Update(tracker, game.Grid(), colors, shorter, 2));  // new height
    EXPECT_TRUE(Update(tracker, game.Grid(), colors, moved, 2));    // another buffer
    tracker.Invalidate();
    EXPECT_TRUE(Update(tracker, game.Grid(), colors, moved, 2));
    game.engine->OnKeyDown('S');  // the whole maze at once
    game.Ticks(1);
    EXPECT_TRUE(Update(tracker, game.Grid(), colors, moved, 2));
    EXPECT_FALSE(
        Update(tracker, game.Grid(), colors, PixelSurface{}, 2));  // no buffer: nothing to do
    EXPECT_TRUE(Update(tracker, game.Grid(), colors, moved, 2));
    // Changes found but never drawn (the paint did not come) are found again next time.
    game.Ticks(1);
    EXPECT_FALSE(tracker.FindChanges(game.Grid(), 100, 79, 2));
    const auto bands = tracker.Bands().size();
    EXPECT_GT(bands, 0u);
    EXPECT_FALSE(tracker.FindChanges(game.Grid(), 100, 79, 2));
    EXPECT_EQ(tracker.Bands().size(), bands);
    EXPECT_FALSE(tracker.Draw(game.Grid(), colors, moved, 2));
    EXPECT_TRUE(
        tracker.Draw(game.Grid(), colors, moved, 2));  // no FindChanges before it: the whole frame
}

// FindChanges's own verdict, on which the caller decides what to repaint before anything is drawn.
TEST(FrameTracker, FindChangesTellsWhenOnlyAWholeRenderWillDo) {
    using testing::EngineFixture;
    struct Case {
        const char* what;
        void (*between)(EngineFixture&,
                        FrameTracker&);  // after the frame of 100 x 80 at cell size 2
        int width, height, cellSize;     // of the next frame
        bool whole;
        bool bands;  // cells to follow one by one were found
    };
    const Case cases[] = {
        {"a tick", [](EngineFixture& game, FrameTracker&) { game.Ticks(1); }, 100, 80, 2, false,
         true},
        {"nothing", [](EngineFixture&, FrameTracker&) {}, 100, 80, 2, false, false},
        {"new cell size", [](EngineFixture&, FrameTracker&) {}, 100, 80, 3, true, false},
        {"new width", [](EngineFixture&, FrameTracker&) {}, 101, 80, 2, true, false},
        {"new height", [](EngineFixture&, FrameTracker&) {}, 100, 81, 2, true, false},
        {"Invalidate", [](EngineFixture&, FrameTracker& tracker) { tracker.Invalidate(); }, 100, 80,
         2, true, false},
        {"the whole maze at once",
         [](EngineFixture& game, FrameTracker&) {
             game.engine->OnKeyDown('S');
             game.Ticks(1);
         },
         100, 80, 2, true, false},
    };
    ColorTable colors;
    BuildColorTable(colors);
    for (const Case& c : cases) {
        EngineFixture game;
        game.SkipTitle();
        game.Ticks(5);
        FrameTracker tracker;
        std::vector<std::uint32_t> frame(101 * 81);
        ASSERT_TRUE(
            Update(tracker, game.Grid(), colors, PixelSurface{frame.data(), 100, 80, 100}, 2));
        c.between(game, tracker);
        EXPECT_EQ(tracker.FindChanges(game.Grid(), c.width, c.height, c.cellSize), c.whole)
            << c.what;
        EXPECT_EQ(!tracker.Bands().empty(), c.bands) << c.what;
    }
}

// Draw is given a surface other than the one FindChanges measured: what it found no longer
// fits, and only the whole frame does.
TEST(FrameTracker, DrawRendersWholeWhatFindChangesDidNotMeasure) {
    struct Case {
        const char* what;
        int cellSize;
        std::ptrdiff_t stride;  // of the same buffer, whose rows were 100 pixels apart
    };
    const Case cases[] = {
        {"the same surface", 2, 100},
        {"new cell size", 3, 100},
        {"new row stride", 2, 120},
    };
    ColorTable colors;
    BuildColorTable(colors);
    const ColorTable opaque = OpaqueCopy(colors);
    for (const Case& c : cases) {
        testing::EngineFixture game;
        game.SkipTitle();
        game.Ticks(5);
        FrameTracker tracker;
        std::vector<std::uint32_t> buffer(120 * 80, BLANK);
        ASSERT_TRUE(
            Update(tracker, game.Grid(), opaque, PixelSurface{buffer.data(), 100, 80, 100}, 2));
        game.Ticks(1);
        ASSERT_FALSE(tracker.FindChanges(game.Grid(), 100, 80, 2));
        const bool whole = c.cellSize != 2 || c.stride != 100;
        EXPECT_EQ(tracker.Draw(game.Grid(), opaque, PixelSurface{buffer.data(), 100, 80, c.stride},
                               c.cellSize),
                  whole)
            << c.what;
        const auto expected = FullRender(game.Grid(), opaque, 100, 80, c.cellSize);
        for (int y = 0; y < 80; ++y) {
            const auto row = buffer.begin() + static_cast<std::ptrdiff_t>(y) * c.stride;
            ASSERT_TRUE(std::equal(row, row + 100, expected.begin() + y * 100))
                << c.what << ", row " << y;
        }
    }
}

}  // namespace
}  // namespace kelmora
