// The random source: byte layouts of seeding and blocks, stream order, and the draws' mappings.
#include <gtest/gtest.h>

#include <cstring>

#include "random/cipher.h"
#include "random/random_source.h"
#include "random/sha1.h"
#include "test_support.h"

namespace kelmora {
namespace {

using testing::DrewBytes;
using testing::StillEntropy;

void PutLittleEndian(std::uint64_t v, std::uint8_t* out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The first block worked out by hand from the primitives: digest of time,
// counter and OS bytes keys the cipher and gives V; DT mixes in the counter
// with its halves swapped; R = E(E(DT) ^ V).
void ExpectedFirstBlock(const FixedEntropy& e, std::uint8_t out[8]) {
    Sha1State sha;
    Sha1Init(sha);
    std::uint8_t b[8];
    PutLittleEndian(static_cast<std::uint64_t>(e.time), b);
    Sha1Update(sha, b, 8);
    std::uint64_t query = 0;  // counter queries so far
    if (e.hasCounter) {
        PutLittleEndian(e.counterFirst + e.counterStep * query++, b);
        Sha1Update(sha, b, 8);
    }
    if (e.hasOsRandom) Sha1Update(sha, e.osRandom, 16);
    std::uint8_t digest[20];
    Sha1Final(sha, digest);
    auto cipher = std::make_unique<CipherContext>();
    CipherSetKey(*cipher, digest, 20);

    std::uint64_t dt = static_cast<std::uint64_t>(e.time);
    if (e.hasCounter) {
        const std::uint64_t q = e.counterFirst + e.counterStep * query;
        dt ^= (q << 32) | (q >> 32);
    }
    std::uint8_t i[8], v[8];
    PutLittleEndian(dt, i);
    CipherBlock(*cipher, i, i, 1);
    for (int k = 0; k < 8; ++k) v[k] = static_cast<std::uint8_t>(digest[k] ^ i[k]);
    CipherBlock(*cipher, v, out, 1);
}

TEST(RandomSource, FirstBlockFollowsTheSeedingAndBlockLayouts) {
    FixedEntropy all;
    all.time = -5;  // before 1970: the time is signed
    all.counterFirst = 0x0000000123456789ull;
    all.counterStep = 977;
    for (int i = 0; i < 16; ++i) all.osRandom[i] = static_cast<std::uint8_t>(0xA0 + i);
    FixedEntropy noCounter = all;
    noCounter.hasCounter = false;
    FixedEntropy noOs = all;
    noOs.hasOsRandom = false;

    for (const FixedEntropy& setup : {all, noCounter, noOs}) {
        FixedEntropy expectedEntropy = setup, usedEntropy = setup;
        std::uint8_t expected[8];
        ExpectedFirstBlock(expectedEntropy, expected);
        RandomSource source(usedEntropy);
        source.ReseedRandom();
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(source.RandomByte(), expected[k]) << "byte " << k;
        }
    }
}

TEST(RandomSource, CallerBytesChangeTheSeed) {
    RandomSource a(StillEntropy()), b(StillEntropy());
    a.ReseedRandom();
    const std::uint32_t extra = 7;
    b.SeedRandom(&extra, sizeof extra);
    EXPECT_FALSE(DrewBytes(a, b, 0));
}

TEST(RandomSource, ReseedDiscardsUnreadBytes) {
    RandomSource used(StillEntropy()), fresh(StillEntropy());
    used.ReseedRandom();
    used.RandomByte();
    used.RandomByte();
    used.ReseedRandom();
    EXPECT_EQ(used.UnreadBytes(), 0);
    fresh.ReseedRandom();
    EXPECT_TRUE(DrewBytes(used, fresh, 0));
}

TEST(RandomSource, WordTakesLowByteFirstAcrossBlocks) {
    RandomSource source(StillEntropy());
    source.ReseedRandom();
    for (int i = 0; i < 7; ++i) source.RandomByte();
    ASSERT_EQ(source.UnreadBytes(), 1);
    RandomSource bytes = source;
    const std::uint8_t low = bytes.RandomByte();
    const std::uint8_t high = bytes.RandomByte();
    EXPECT_EQ(source.RandomWord(), low | (high << 8));
}

TEST(RandomSource, BlocksInOneSecondWithoutCounterStillDiffer) {
    RandomSource source(StillEntropy());
    source.ReseedRandom();
    std::uint8_t first[8], second[8];
    for (auto& b : first) b = source.RandomByte();
    for (auto& b : second) b = source.RandomByte();
    EXPECT_NE(std::memcmp(first, second, 8), 0);
}

TEST(RandomDraws, IndexFromByteSplitsTheBytesEvenly) {
    struct Case {
        std::uint8_t r;
        std::uint32_t n, index;
    };
    constexpr Case cases[] = {
        {0, 2, 0},   {127, 2, 0}, {128, 2, 1}, {255, 2, 1}, {85, 3, 0},  {86, 3, 1},
        {170, 3, 1}, {171, 3, 2}, {63, 4, 0},  {64, 4, 1},  {191, 4, 2}, {192, 4, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(IndexFromByte(c.r, c.n), c.index) << int(c.r) << "/" << c.n;
    for (std::uint32_t n = 2; n <= 255; ++n) {
        EXPECT_EQ(IndexFromByte(255, n), n - 1);
        EXPECT_EQ(IndexFromByte(0, n), 0u);
    }
    for (std::uint32_t n : {2u, 3u, 4u}) {  // as even as 256 values allow
        int hits[4] = {};
        for (int r = 0; r < 256; ++r) ++hits[IndexFromByte(static_cast<std::uint8_t>(r), n)];
        for (std::uint32_t i = 0; i < n; ++i) EXPECT_LE(std::abs(hits[i] - int(256 / n)), 1);
    }
}

TEST(RandomDraws, IndexFromWordCoversTheRange) {
    EXPECT_EQ(IndexFromWord(0, 5000), 0u);
    EXPECT_EQ(IndexFromWord(0xFFFF, 5000), 4999u);
    EXPECT_EQ(IndexFromWord(0x8000, 2), 1u);
    EXPECT_EQ(IndexFromWord(0x7FFF, 2), 0u);
}

TEST(RandomDraws, WideIndexOfAtMostOneDrawsNothing) {
    RandomSource source(StillEntropy());
    source.ReseedRandom();
    const RandomSource before = source;
    EXPECT_EQ(source.RandomIndexWide(0), 0u);
    EXPECT_EQ(source.RandomIndexWide(1), 0u);
    EXPECT_EQ(source.RandomIndexWide(0x8000), 0u);  // negative as a signed 16-bit count
    EXPECT_TRUE(DrewBytes(source, before, 0));
    source.RandomIndexWide(2);
    EXPECT_TRUE(DrewBytes(source, before, 2));
}

TEST(RandomDraws, EvenCellClearsTheLowBitOfBothBytes) {
    RandomSource source(StillEntropy());
    source.ReseedRandom();
    for (int i = 0; i < 200; ++i) {
        RandomSource word = source;
        const std::uint16_t w = word.RandomWord();
        const CellIndex cell = source.RandomEvenCell();
        EXPECT_EQ(cell, w & 0xFEFE);
        EXPECT_TRUE(IsRoomCell(cell));
    }
}

}  // namespace
}  // namespace kelmora
