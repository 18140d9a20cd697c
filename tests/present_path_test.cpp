// What reaches the screen stays exact however the platform treats buffers: backing stores that
// clear what is painted and hand out buffers in turn, and compositors that keep buffers and take
// damaged rows only.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "test_support.h"
#include "view/pixels/frame_tracker.h"
#include "view/pixels/swap_chain.h"

namespace kelmora {
namespace {

constexpr std::uint32_t GARBAGE = 0xDEADBEEF;  // what a new buffer holds, as far as the game knows

using Pixels = std::vector<std::uint32_t>;

Pixels FullRender(const MazeGrid& grid, const ColorTable& colors, int w, int h, int z) {
    Pixels px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), UncoveredPixel(colors));
    RenderCells(grid, colors, px.data(), w, h, z);
    return px;
}

void CopyRows(const Pixels& from, Pixels& to, int w, int top, int bottom) {
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(top) * w,
              from.begin() + static_cast<std::ptrdiff_t>(bottom) * w,
              to.begin() + static_cast<std::ptrdiff_t>(top) * w);
}

// Random play: mostly moves and modes, now and then a zoom, S or a new stage.
struct Play {
    testing::EngineFixture game;
    std::mt19937 rng{5};
    ColorTable colors;
    Play() {
        game.SkipTitle();
        BuildColorTable(colors);
        colors = OpaqueCopy(colors);
    }
    void Tick() {
        static constexpr std::uint32_t KEYS[] = {VK_LEFT, VK_UP,    VK_RIGHT, VK_DOWN,  'F', 'W',
                                                 'R',     VK_SPACE, 'F',      'W',      '1', '2',
                                                 '3',     'S',      'N',      VK_ESCAPE};
        if (std::uniform_int_distribution<int>(0, 6)(rng) == 0) {
            game.engine->OnKeyDown(
                KEYS[std::uniform_int_distribution<std::size_t>(0, std::size(KEYS) - 1)(rng)]);
        }
        game.Ticks(1);
    }
    int CellSize() const { return DeviceCellSize(game.engine->Play().m_zoom, 1); }
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
};

// How a backing store treats its buffers between paints.
enum class Store {
    KeepsOne,   // one buffer that keeps what was drawn (X11)
    ClearsOne,  // one buffer, the painted region cleared first (Wayland, the buffer always back at
                // once)
    ClearsAndCopies,    // buffers in turn, the last copied into the next, then cleared (Qt 6.4
                        // and 6.8 on Wayland)
    ClearsFreshBuffers  // buffers in turn, nothing copied (the worst a platform could do)
};

// A tick paints the changed rows; the tracker must bring exactly them, and
// whatever the store cleared, up to the grid. What the store then shows is
// the buffer just painted.
TEST(PresentPath, BackingStoresThatClearOrRotateShowTheFullFrame) {
    for (const Store store :
         {Store::KeepsOne, Store::ClearsOne, Store::ClearsAndCopies, Store::ClearsFreshBuffers}) {
        Play play;
        constexpr int W = 601, H = 403;
        const bool rotates = store == Store::ClearsAndCopies || store == Store::ClearsFreshBuffers;
        std::vector<Pixels> buffers(rotates ? 3 : 1,
                                    Pixels(static_cast<std::size_t>(W) * H, GARBAGE));
        std::size_t current = 0;
        FrameTracker tracker;
        int partial = 0;
        for (int tick = 0; tick < 400; ++tick) {
            play.Tick();
            const int z = play.CellSize();
            const bool whole = tracker.FindChanges(play.game.Grid(), W, H, z);
            std::vector<PixelBand> region(tracker.Bands().begin(), tracker.Bands().end());
            if (whole) region.assign(1, PixelBand{0, H});
            if (region.empty()) continue;
            if (rotates) {
                const std::size_t next = (current + 1) % buffers.size();
                if (store == Store::ClearsAndCopies) buffers[next] = buffers[current];
                current = next;
            }
            Pixels& buffer = buffers[current];
            const bool clears = store != Store::KeepsOne;
            if (clears) {
                for (const PixelBand& band : region) {
                    std::fill(buffer.begin() + band.top * W, buffer.begin() + band.bottom * W, 0u);
                }
            }
            const PixelSurface surface{buffer.data(), W, H, W};
            if (!tracker.Draw(play.game.Grid(), play.colors, surface, z,
                              clears ? region : std::vector<PixelBand>{})) {
                ++partial;
            }
            ASSERT_EQ(buffer, FullRender(play.game.Grid(), play.colors, W, H, z))
                << "store " << static_cast<int>(store) << " tick " << tick;
        }
        // The single-buffer stores were followed cell by cell.
        if (!rotates) {
            EXPECT_GT(partial, 300);
        }
    }
}

// A compositor keeps the last frame it was given and takes from each new
// buffer only the rows it is told changed; it gives buffers back late or at
// once. The chain must keep its picture exact.
struct Compositor {
    int w = 0, h = 0;
    Pixels picture;
    std::deque<int> held;  // buffers not given back yet, oldest first

    void Take(const Pixels& buffer, int bw, int bh, const SwapChain::Damage& damage) {
        if (bw != w || bh != h) {
            // A new size shows only the new buffer's damage over nothing known.
            w = bw;
            h = bh;
            picture.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), GARBAGE);
        }
        if (damage.whole) {
            picture = buffer;
        } else {
            for (const PixelBand& band : damage.bands)
                CopyRows(buffer, picture, w, band.top, band.bottom);
        }
    }
};

TEST(PresentPath, SwapChainKeepsTheCompositorsPictureExact) {
    Play play;
    SwapChain chain;
    Compositor compositor;
    std::vector<Pixels> memory(SwapChain::MAX_BUFFERS);
    int w = 520, h = 300, attached = 0, skipped = 0;
    for (int tick = 0; tick < 1500; ++tick) {
        play.Tick();
        if (play.Below(200) == 0) {  // the window resized
            w = 100 + play.Below(700);
            h = 1 + play.Below(500);
        }
        if (play.Below(300) == 0) {  // the surface taken down and put up again
            chain.Unmapped();
            compositor.picture.assign(compositor.picture.size(), GARBAGE);
        }
        const int z = play.CellSize();
        int index = chain.Choose(w, h);
        while (index < 0) {  // every buffer is held: wait for the oldest to come back
            chain.Released(compositor.held.front());
            compositor.held.pop_front();
            index = chain.Choose(w, h);
        }
        if (!chain.HasPixels(index, w, h)) {
            memory[static_cast<std::size_t>(index)].assign(
                static_cast<std::size_t>(w) * static_cast<std::size_t>(h), GARBAGE);
            chain.SetPixels(index, {memory[static_cast<std::size_t>(index)].data(), w, h, w});
        }
        const SwapChain::Damage damage = chain.Draw(index, play.game.Grid(), play.colors, z);
        if (damage.none) {
            ++skipped;
        } else {
            compositor.Take(memory[static_cast<std::size_t>(index)], w, h, damage);
            chain.Attached(index, play.game.Grid());
            compositor.held.push_back(index);
            ++attached;
        }
        ASSERT_EQ(compositor.picture, FullRender(play.game.Grid(), play.colors, w, h, z))
            << "tick " << tick;
        // It gives back none, one or all of the held buffers.
        const int giveBack = std::min(static_cast<int>(compositor.held.size()),
                                      play.Below(3) == 0 ? 99 : play.Below(2));
        for (int k = 0; k < giveBack; ++k) {
            chain.Released(compositor.held.front());
            compositor.held.pop_front();
        }
    }
    EXPECT_GT(attached, 1000);
    EXPECT_GT(skipped, 0);
}

}  // namespace
}  // namespace kelmora
