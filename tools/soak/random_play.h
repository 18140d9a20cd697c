// What the soak's driver chooses at random: keys, stage plans and entropy, all from one seeded
// generator.
#pragma once

#include <cstdint>
#include <random>

#include "headless/headless_host.h"

namespace kelmora {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}
    std::uint64_t Next() { return m_engine(); }
    std::uint64_t Below(std::uint64_t n) { return m_engine() % n; }
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
        return low + Below(high - low + 1);
    }
    bool OneIn(std::uint64_t n) { return Below(n) == 0; }

private:
    std::mt19937_64 m_engine;
};

// One of KEYS_TO_PRESS, by the weight of what it does.
std::uint32_t RandomKey(Rng& rng);

// How a stage is played: when S completes the maze (never, for slow growth), when
// the driver gives up, and how often it presses random keys.
enum class StageStyle { EarlyS, LateS, SlowGrowth, Explore, SeekGoal };

struct StagePlan {
    StageStyle style;
    std::int32_t sAt;       // the play tick that applies S; 0: never
    std::int32_t giveUpAt;  // the play tick that applies Esc
    std::uint64_t keyOneIn;
    // Esc and S are pressed by the plans; at random only in early-S stages.
    bool RandomKeyAllowed(std::uint32_t key) const {
        if (key == 'S' || key == VK_ESCAPE) return style == StageStyle::EarlyS;
        return true;
    }
};

StagePlan PlanStage(Rng& rng);
FixedEntropy RandomEntropy(Rng& rng);

}  // namespace kelmora
