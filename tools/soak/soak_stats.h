// What the soak counts over all its runs, and the one line it prints at the end.
#pragma once

#include <cstdint>
#include <string>

namespace kelmora {

struct SoakStats {
    std::uint64_t ticks = 0;
    std::uint64_t runs = 0;
    std::uint64_t stages = 0;
    std::uint64_t completedWithS = 0;
    std::uint64_t grownComplete = 0;
    std::uint64_t goals = 0;
    std::uint64_t exhaustions = 0;
    std::uint64_t giveUps = 0;
    std::uint64_t giveUpsDismissed = 0;
    std::uint64_t dialogs = 0;
    std::uint64_t nestedTicksRefused = 0;

    std::string Summary(double seconds) const;
};

}  // namespace kelmora
