// The entropy the game reads from the machine it runs on.
#pragma once

#include "random/entropy.h"

namespace kelmora {

// time(), the monotonic clock in nanoseconds and getrandom().
class SystemEntropy final : public EntropySource {
public:
    std::int64_t WallClockSeconds() override;
    bool ReadCounter(std::uint64_t& count) override;
    bool ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) override;
};

}  // namespace kelmora
