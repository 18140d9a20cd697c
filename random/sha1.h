// SHA-1 message digest as FIPS 180-1 defines it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora {

inline constexpr std::size_t SHA1_DIGEST_BYTES = 20;

struct Sha1State {
    std::uint32_t h[5];
    std::uint64_t byteCount;
    std::uint8_t block[64];
};

void Sha1Init(Sha1State& state);
void Sha1Update(Sha1State& state, const void* data, std::uint64_t length);
void Sha1Final(Sha1State& state, std::uint8_t digest[SHA1_DIGEST_BYTES]);

}  // namespace kelmora
