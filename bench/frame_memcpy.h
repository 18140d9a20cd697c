// The yardstick for drawing a frame: one plain memcpy of a frame of the same size.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kelmora {

// Arguments: width, height.
inline void BM_FrameMemcpy(benchmark::State& state) {
    const auto size =
        static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1));
    std::vector<std::uint32_t> from(size, 0x008000), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size * 4));
}

}  // namespace kelmora
