// The game's random byte stream: ANSI X9.17 over eight-round Blowfish, seeded by SHA-1.
#include "random/random_source.h"

#include <cstring>

#include "random/byte_order.h"
#include "random/sha1.h"

namespace kelmora {
namespace {

void XorInto(std::uint8_t* dst, const std::uint8_t* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] ^= src[i];
}

}  // namespace

RandomSource::RandomSource(EntropySource& entropy) : m_entropy(&entropy) {}

void RandomSource::SeedRandom(const void* data, std::uint32_t length) {
    Sha1State sha;
    Sha1Init(sha);
    if (data != nullptr && length != 0) Sha1Update(sha, data, length);

    std::uint8_t bytes[8];
    StoreLittleEndian(static_cast<std::uint64_t>(m_entropy->WallClockSeconds()), bytes);
    Sha1Update(sha, bytes, sizeof bytes);

    std::uint64_t count;
    if (m_entropy->ReadCounter(count)) {
        StoreLittleEndian(count, bytes);
        Sha1Update(sha, bytes, sizeof bytes);
    }

    std::uint8_t osRandom[OS_RANDOM_BYTES];
    if (m_entropy->ReadOsRandom(osRandom)) Sha1Update(sha, osRandom, sizeof osRandom);

    std::uint8_t digest[SHA1_DIGEST_BYTES];
    Sha1Final(sha, digest);
    CipherSetKey(m_cipher, digest, sizeof digest);
    std::memcpy(m_v, digest, BLOCK_BYTES);
    m_readPos = BLOCK_BYTES;
}

std::uint32_t RandomSource::RandomIndexWide(std::uint16_t n) {
    if (static_cast<std::int16_t>(n) <= 1) return 0;
    return IndexFromWord(RandomWord(), n);
}

// One X9.17 step: I = E(DT); R = E(I ^ V); V = E(R ^ I).
void RandomSource::GenerateBlock() {
    std::int64_t timeval = m_entropy->WallClockSeconds();
    std::uint64_t count;
    if (m_entropy->ReadCounter(count)) {
        // The counter's halves swapped; the right shift is arithmetic, as on a signed value.
        const auto q = static_cast<std::int64_t>(count);
        timeval ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(q) << 32) | (q >> 32);
    }
    std::uint8_t i[BLOCK_BYTES];
    StoreLittleEndian(static_cast<std::uint64_t>(timeval), i);
    Encrypt(i);

    XorInto(m_v, i, BLOCK_BYTES);
    std::memcpy(m_r, m_v, BLOCK_BYTES);
    Encrypt(m_r);

    XorInto(i, m_r, BLOCK_BYTES);
    std::memcpy(m_v, i, BLOCK_BYTES);
    Encrypt(m_v);
    m_readPos = 0;
}

}  // namespace kelmora
