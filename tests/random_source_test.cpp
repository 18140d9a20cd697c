// The random source: byte layouts of seeding and blocks, stream order, and the draws' mappings.
#include <gtest/gtest.h>

#include <cstring>

#include "headless/hex.h"
#include "random/random_source.h"
#include "test_support.h"

namespace kelmora {
namespace {

using testing::DrewBytes;
using testing::StillEntropy;

// Time -5 (before 1970: the time is signed), OS bytes a0..af, and the counter
// from first in steps of 977, or none.
FixedEntropy KnownEntropy(bool counter, bool osRandom, std::uint64_t first) {
    FixedEntropy e;
    e.time = -5;
    e.hasCounter = counter;
    e.counterFirst = first;
    e.counterStep = 977;
    e.hasOsRandom = osRandom;
    for (int i = 0; i < 16; ++i) e.osRandom[i] = static_cast<std::uint8_t>(0xA0 + i);
    return e;
}

// The first two blocks after seeding: the first pins the seeding layout and the
// first DT, the second the X9.17 update of V. A counter above 2^63 pins the
// arithmetic shift, which fills the high half of DT's low word with ones.
TEST(RandomSource, FirstTwoBlocksMatchKnownAnswers) {
    struct Case {
        const char* what;
        bool counter, osRandom;
        std::uint64_t first;
        const char* blocks;
    };
    const Case cases[] = {
        {"time, counter and OS bytes", true, true, 0x0000000123456789,
         "a73e19de9c066652101982a99d298a13"},
        {"no counter", false, true, 0x0000000123456789, "816111709845c462a7d5cddcda8238d4"},
        {"no OS bytes", true, false, 0x0000000123456789, "fda0a8d0b63a7c5cb4776febc5a28577"},
        {"counter above 2^63", true, true, 0x8000000123456789, "c87220eb60b35c635973947f163216a7"},
    };
    for (const Case& c : cases) {
        FixedEntropy entropy = KnownEntropy(c.counter, c.osRandom, c.first);
        RandomSource source(entropy);
        source.ReseedRandom();
        std::uint8_t bytes[16];
        for (std::uint8_t& b : bytes) b = source.RandomByte();
        EXPECT_EQ(HexBytes(bytes, sizeof bytes), c.blocks) << c.what;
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
    constexpr Case cases[] =
        {
            {0, 2, 0},   {127, 2, 0}, {128, 2, 1}, {255, 2, 1}, {85, 3, 0},
            {86, 3, 1},  {170, 3, 1}, {171, 3, 2}, {63, 4, 0},  {64, 4, 1},
            {191, 4, 2}, {192, 4, 3}, {213, 6, 5},  // only a byte spread over all four bytes gets
                                                    // this one right
        };
    for (const Case& c : cases)
        EXPECT_EQ(IndexFromByte(c.r, c.n), c.index) << int(c.r) << "/" << c.n;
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
    // Rows that only a word copied into both halves gets right.
    EXPECT_EQ(IndexFromWord(0xD555, 6), 5u);
    EXPECT_EQ(IndexFromWord(367, 5000), 28u);
    EXPECT_EQ(IndexFromWord(0x8001, 32767), 16384u);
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
