// What the random source reads from its surroundings when it seeds and makes blocks.
#pragma once

#include <cstdint>

namespace kelmora {

inline constexpr int OS_RANDOM_BYTES = 16;

class EntropySource {
public:
    virtual ~EntropySource() = default;

    // Seconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t WallClockSeconds() = 0;
    // A high-resolution tick count; false when no counter can be read.
    virtual bool ReadCounter(std::uint64_t& count) = 0;
    // Bytes from the operating system's random source; false when none can be had.
    virtual bool ReadOsRandom(std::uint8_t (&bytes)[OS_RANDOM_BYTES]) = 0;
};

}  // namespace kelmora
