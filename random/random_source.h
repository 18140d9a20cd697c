// The game's random byte stream: ANSI X9.17 over eight-round Blowfish, seeded by SHA-1.
#pragma once

#include <cstdint>

#include "random/cipher.h"
#include "random/entropy.h"
#include "world/world.h"

namespace kelmora {

// A byte spread over all four bytes of a word, times n, upper half: 0..n-1,
// with the 256 byte values split as evenly as they go.
constexpr std::uint32_t IndexFromByte(std::uint8_t r, std::uint32_t n) {
    return static_cast<std::uint32_t>((std::uint64_t{r * 0x01010101u} * n) >> 32);
}
constexpr std::uint32_t IndexFromWord(std::uint16_t w, std::uint32_t n) {
    return static_cast<std::uint32_t>((std::uint64_t{w * 0x00010001u} * n) >> 32);
}

class RandomSource {
public:
    explicit RandomSource(EntropySource& entropy);

    // Keys the generator from SHA-1 of the caller's bytes (if any), the time,
    // the counter and the OS random bytes; unread output is discarded.
    void SeedRandom(const void* data, std::uint32_t length);
    void ReseedRandom() { SeedRandom(nullptr, 0); }

    std::uint8_t RandomByte() {
        if (m_readPos == BLOCK_BYTES) GenerateBlock();
        return m_r[m_readPos++];
    }
    // First byte drawn is the low byte; the two may come from two blocks.
    std::uint16_t RandomWord() {
        const std::uint8_t low = RandomByte();
        return static_cast<std::uint16_t>(low | (RandomByte() << 8));
    }
    // n from 2 to 255; one byte.
    std::uint32_t RandomIndex(std::uint32_t n) { return IndexFromByte(RandomByte(), n); }
    // One word, or no draw at all when n (as a signed 16-bit count) is at most 1.
    std::uint32_t RandomIndexWide(std::uint16_t n);
    // A cell with even column and row; one word.
    CellIndex RandomEvenCell() { return static_cast<CellIndex>(RandomWord() & 0xFEFE); }

    // How many bytes of the current block are still unread.
    int UnreadBytes() const { return BLOCK_BYTES - m_readPos; }

private:
    static constexpr int BLOCK_BYTES = 8;

    void GenerateBlock();
    void Encrypt(std::uint8_t block[BLOCK_BYTES]) const { CipherBlock(m_cipher, block, block, 1); }

    EntropySource* m_entropy;
    CipherContext m_cipher{};
    std::uint8_t m_v[BLOCK_BYTES]{};  // the X9.17 seed value
    std::uint8_t m_r[BLOCK_BYTES]{};  // the last output block
    int m_readPos = BLOCK_BYTES;      // bytes of m_r handed out; 8 = used up
};

}  // namespace kelmora
