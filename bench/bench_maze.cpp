// Full maze builds: the builder as the game runs it, its simple linear-removal form,
// the draws alone, and a plain depth-first backtracker over the same lattice as a yardstick.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/system_entropy.h"
#include "headless/headless_host.h"
#include "maze/maze_builder.h"

namespace kelmora {
namespace {

// The random source as the game runs it: the clock and counter are read for every block.
struct Setup {
    SystemEntropy entropy;
    std::unique_ptr<MazeGrid> grid = std::make_unique<MazeGrid>();
    std::unique_ptr<RandomSource> random = std::make_unique<RandomSource>(entropy);
};

template <class List>
void FullBuild(benchmark::State& state) {
    Setup s;
    auto builder = std::make_unique<BasicMazeBuilder<List>>(*s.grid, *s.random);
    for (auto _ : state) {
        builder->ResetMaze();
        while (!builder->IsComplete()) builder->CarveStep();
        benchmark::DoNotOptimize(s.grid->cells.data());
    }
}

void BM_FullBuild(benchmark::State& state) { FullBuild<IndexedPendingList>(state); }
void BM_FullBuildLinearRemoval(benchmark::State& state) { FullBuild<LinearPendingList>(state); }

// Records what a build draws, so the draws can be replayed without the carving.
struct RecordingRandom {
    RandomSource& source;
    std::vector<std::int32_t> draws;  // n > 0: RandomIndex(n); n < 0: RandomIndexWide(-n)

    void ReseedRandom() { source.ReseedRandom(); }
    std::uint32_t RandomIndex(std::uint32_t n) {
        draws.push_back(static_cast<std::int32_t>(n));
        return source.RandomIndex(n);
    }
    std::uint32_t RandomIndexWide(std::uint16_t n) {
        draws.push_back(-static_cast<std::int32_t>(n));
        return source.RandomIndexWide(n);
    }
};

void BM_FullBuildDrawsOnly(benchmark::State& state) {
    Setup s;
    RecordingRandom recorder{*s.random, {}};
    auto builder =
        std::make_unique<BasicMazeBuilder<IndexedPendingList, RecordingRandom>>(*s.grid, recorder);
    builder->ResetMaze();
    while (!builder->IsComplete()) builder->CarveStep();
    for (auto _ : state) {
        s.random->ReseedRandom();
        for (std::int32_t n : recorder.draws) {
            benchmark::DoNotOptimize(
                n > 0 ? s.random->RandomIndex(static_cast<std::uint32_t>(n))
                      : s.random->RandomIndexWide(static_cast<std::uint16_t>(-n)));
        }
    }
    state.counters["draws"] = static_cast<double>(recorder.draws.size());
}

// The classic randomized depth-first backtracker over the same 128 x 128 room
// lattice of the torus, with the same reset and the same random source: the
// neighbours still rock in direction order, one byte per real choice.
void BM_BacktrackerSameRng(benchmark::State& state) {
    Setup s;
    std::vector<CellIndex> stack;
    stack.reserve(ROOM_COUNT);
    std::int64_t draws = 0;
    for (auto _ : state) {
        draws = 0;
        std::memset(s.grid->cells.data(), CELL_WALL, s.grid->cells.size());
        s.random->ReseedRandom();
        MazeGrid& grid = *s.grid;
        grid[START_CELL] = 0;
        stack.clear();
        stack.push_back(START_CELL);
        while (!stack.empty()) {
            const CellIndex room = stack.back();
            CellIndex links[4], rooms[4];
            int n = 0;
            ForEachDirection([&](auto step) {
                const CellIndex link = step(room), beyond = step(link);
                if (!grid.IsOpen(beyond)) {
                    links[n] = link;
                    rooms[n++] = beyond;
                }
            });
            if (n == 0) {
                stack.pop_back();
                continue;
            }
            draws += n > 1;
            const int i =
                n == 1 ? 0 : static_cast<int>(s.random->RandomIndex(static_cast<std::uint32_t>(n)));
            grid[links[i]] = 0;
            grid[rooms[i]] = 0;
            stack.push_back(rooms[i]);
        }
        benchmark::DoNotOptimize(grid.cells.data());
    }
    state.counters["draws"] = static_cast<double>(draws);
}

BENCHMARK(BM_FullBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BacktrackerSameRng)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullBuildLinearRemoval)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullBuildDrawsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelmora
