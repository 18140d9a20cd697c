// The swap chain's choice of buffer, and what it takes a buffer's pixels to show.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "view/pixels/swap_chain.h"

namespace kelmora {
namespace {

constexpr int W = 96, H = 64, CELL = 2;
constexpr std::uint32_t GARBAGE = 0xDEADBEEF;  // what new pixel memory holds, as far as we know

using Pixels = std::vector<std::uint32_t>;

// A chain whose buffers have pixel memory of their own, on a game past its title.
struct ChainFixture {
    testing::EngineFixture game;
    ColorTable colors;
    SwapChain chain;
    std::vector<Pixels> memory{SwapChain::MAX_BUFFERS};

    ChainFixture() {
        game.SkipTitle();
        BuildColorTable(colors);
        colors = OpaqueCopy(colors);
    }
    // Fresh pixels for the buffer, as a caller makes them where Choose finds none.
    void MakePixels(int buffer, int width = W, int height = H) {
        Pixels& px = memory[static_cast<std::size_t>(buffer)];
        px.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), GARBAGE);
        chain.SetPixels(buffer, {px.data(), width, height, width});
    }
    // Draws a tick's frame into the buffer and gives it to the compositor.
    void Show(int buffer, int width = W, int height = H) {
        if (!chain.HasPixels(buffer, width, height)) MakePixels(buffer, width, height);
        game.Ticks(1);
        chain.Draw(buffer, game.Grid(), colors, CELL);
        chain.Attached(buffer, game.Grid());
    }
};

// Of the free buffers, the one drawn last needs the fewest cells brought up to date; a
// buffer the compositor holds is never drawn into, as it may be reading it.
TEST(SwapChain, ChoosesTheFreeBufferDrawnLast) {
    struct Case {
        const char* what;
        void (*before)(ChainFixture&);
        int chosen;
    };
    const Case cases[] = {
        {"no buffer has pixels yet", [](ChainFixture&) {}, 0},
        {"the only drawn one is held", [](ChainFixture& f) { f.Show(0); }, 1},
        {"every buffer is held",
         [](ChainFixture& f) {
             for (int k = 0; k < SwapChain::MAX_BUFFERS; ++k) f.Show(k);
         },
         -1},
        {"the newest is held, two older ones free",
         [](ChainFixture& f) {
             for (int k = 0; k < 3; ++k) f.Show(k);
             f.chain.Released(0);
             f.chain.Released(1);
         },
         1},
        {"given back newest first",
         [](ChainFixture& f) {
             for (int k = 0; k < 3; ++k) f.Show(k);
             f.chain.Released(2);
             f.chain.Released(1);
             f.chain.Released(0);
         },
         2},
        {"drawn again after the others",
         [](ChainFixture& f) {
             for (int k = 0; k < 3; ++k) f.Show(k);
             f.chain.Released(0);
             f.Show(0);
             f.chain.Released(0);
             f.chain.Released(1);
             f.chain.Released(2);
         },
         0},
        {"the newest free one is of another size",
         [](ChainFixture& f) {
             f.Show(0);
             f.Show(1, W + 1, H);
             f.chain.Released(0);
             f.chain.Released(1);
         },
         0},
        {"the only free one is of another size",
         [](ChainFixture& f) {
             f.Show(0, W, H + 1);
             f.chain.Released(0);
             for (int k = 1; k < SwapChain::MAX_BUFFERS; ++k) f.Show(k);
         },
         0},
    };
    for (const Case& c : cases) {
        ChainFixture f;
        c.before(f);
        EXPECT_EQ(f.chain.Choose(W, H), c.chosen) << c.what;
    }
}

// New pixels show nothing known, even at the address of the old ones (as a new mapping
// often lands where the last one was): the first frame drawn into them is whole.
TEST(SwapChain, NewPixelsAreDrawnWhole) {
    ChainFixture f;
    f.Show(0);
    f.chain.Released(0);
    const std::uint32_t* before = f.memory[0].data();
    f.MakePixels(0);  // same size: the vector keeps its memory
    ASSERT_EQ(f.memory[0].data(), before);
    f.game.Ticks(1);
    f.chain.Draw(0, f.game.Grid(), f.colors, CELL);
    Pixels expected(static_cast<std::size_t>(W) * H, UncoveredPixel(f.colors));
    RenderCells(f.game.Grid(), f.colors, expected.data(), W, H, CELL);
    EXPECT_TRUE(f.memory[0] == expected) << "cells left as the new memory came";
}

}  // namespace
}  // namespace kelmora
