// SHA-1 message digest as FIPS 180-1 defines it.
#include "random/sha1.h"

#include <cstring>

#include "random/byte_order.h"

namespace kelmora {
namespace {

// Computes a SHA-1 digest of data handed over in pieces of any size. Sha1Init sets the starting
// state, Sha1Update collects bytes in the state's block and runs Compress each time 64 are there,
// and Sha1Final pads the message and writes the digest. Padding goes through Sha1Update too, so a
// finished state needs Sha1Init before it takes another message.
std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Compress(std::uint32_t h[5], const std::uint8_t block[64]) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(block + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Worked out before the shift below, which overwrites e and a; the sum wraps at 32 bits as
        // SHA-1 requires.
        const std::uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void Sha1Init(Sha1State& state) {
    state.h[0] = 0x67452301;
    state.h[1] = 0xEFCDAB89;
    state.h[2] = 0x98BADCFE;
    state.h[3] = 0x10325476;
    state.h[4] = 0xC3D2E1F0;
    state.byteCount = 0;
}

void Sha1Update(Sha1State& state, const void* data, std::uint64_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const std::size_t used = state.byteCount % 64;
        // Never more than the block has room for: with 60 bytes held and 10 given, 4 complete the
        // block and the next pass stores the other 6.
        const std::size_t take = static_cast<std::size_t>(length < 64 - used ? length : 64 - used);
        std::memcpy(state.block + used, bytes, take);
        state.byteCount += take;
        bytes += take;
        length -= take;
        if (used + take == 64) Compress(state.h, state.block);
    }
}

void Sha1Final(Sha1State& state, std::uint8_t digest[SHA1_DIGEST_BYTES]) {
    // Taken before padding, because the padding bytes raise byteCount as well.
    const std::uint64_t bitCount = state.byteCount * 8;
    const std::uint8_t one = 0x80;
    const std::uint8_t zero = 0x00;
    // A message of 55 bytes reaches 56 with this byte alone; one of 56 goes to 57 and needs 63
    // zeros to reach 120, in a second block.
    Sha1Update(state, &one, 1);
    while (state.byteCount % 64 != 56) Sha1Update(state, &zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bitCount >> (56 - 8 * i));
    Sha1Update(state, length, 8);
    for (int i = 0; i < 5; ++i) StoreBigEndian(state.h[i], digest + 4 * i);
}

}  // namespace kelmora
