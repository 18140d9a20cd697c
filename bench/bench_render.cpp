// Rendering a whole frame against a plain memcpy of a frame of the same size.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/frame_memcpy.h"
#include "game/engine.h"
#include "headless/headless_host.h"
#include "view/pixels/renderer.h"

namespace kelmora {
namespace {

// A finished maze with the player, the goal and thirty aliens on it.
const MazeGrid& PlayedGrid() {
    // Played once, on the first call, so each size and zoom draws the same maze and pays nothing
    // for making it.
    static const std::unique_ptr<MazeGrid> grid = [] {
        FixedEntropy entropy;
        HeadlessHost host;
        auto engine = std::make_unique<Engine>(host, entropy);
        engine->NewStage();
        engine->OnKeyDown('S');
        for (int i = 0; i < 100; ++i) engine->OnTimer();
        // The grid is copied out because the engine, host and entropy end with this lambda.
        return std::make_unique<MazeGrid>(engine->Grid());
    }();
    return *grid;
}

void BM_Render(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int zoom = static_cast<int>(state.range(2));
    ColorTable colors;
    BuildColorTable(colors);
    const ColorTable opaque = OpaqueCopy(colors);
    const MazeGrid& grid = PlayedGrid();
    // Allocated before the timed loop and redrawn on each pass. The sides are widened before they
    // are multiplied.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (auto _ : state) {
        RenderCells(grid, opaque, pixels.data(), w, h, zoom);
        // Nothing reads the pixels back; this makes the compiler treat them as used, so the
        // drawing cannot be optimised away.
        benchmark::ClobberMemory();
    }
    // Four bytes a pixel: 1920 x 1080 counts 8294400 bytes a pass, the same as the memcpy, so
    // their rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size() * 4));
}

BENCHMARK(BM_Render)
    ->ArgNames({"W", "H", "Z"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 3})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 2})
    ->Args({3840, 2160, 3})
    ->Unit(benchmark::kMicrosecond);
// No zoom here, since a copy's cost depends on the frame size alone.
BENCHMARK(BM_FrameMemcpy)
    ->ArgNames({"W", "H"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelmora
