// A windowless host and fixed entropy, for the simulator, the fuzzer, the soak, the tests and the benchmarks.
#include "headless/headless_host.h"

#include <cstring>
#include <memory>

namespace kelmora {

bool FixedEntropy::ReadCounter(std::uint64_t& count) {
    if (!hasCounter) return false;
    count = counterFirst + counterStep * m_counterQueries++;
    return true;
}

bool FixedEntropy::ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) {
    if (!hasOsRandom) return false;
    std::memcpy(bytes, osRandom, sizeof bytes);
    return true;
}

bool NestedTicksChangeNothing(Engine& engine, int ticks) {
    const PlayState before = engine.Play();
    const std::uint64_t stage = engine.StageCount();
    const auto grid = std::make_unique<MazeGrid>(engine.Grid());
    for (int i = 0; i < ticks; ++i) engine.OnTimer();
    const PlayState& after = engine.Play();
    return after.m_tickCount == before.m_tickCount &&
           after.m_elapsedCycles == before.m_elapsedCycles &&
           after.m_playerPos == before.m_playerPos && after.m_hitPoints == before.m_hitPoints &&
           after.m_pendingKey == before.m_pendingKey &&
           after.m_pendingModifiers.shift == before.m_pendingModifiers.shift &&
           after.m_pendingModifiers.ctrl == before.m_pendingModifiers.ctrl && engine.StageCount() == stage &&
           engine.Grid().cells == grid->cells;
}

}  // namespace kelmora
