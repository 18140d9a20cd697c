// Known answers for SHA-1 (FIPS 180-1) and Blowfish (published 16-round vectors, and the game's
// eight rounds).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "headless/hex.h"
#include "random/cipher.h"
#include "random/sha1.h"

namespace kelmora {
namespace {

// The bytes of a vector written in hex.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    // EXPECT rather than ASSERT, whose bare return does not compile in a function that returns a
    // value.
    EXPECT_TRUE(ParseHexBytes(hex, bytes.data(), bytes.size())) << hex;
    return bytes;
}

// The message is hashed repeat times over as one long message, so a large input need not be held
// in memory whole.
std::string Sha1Hex(const std::string& message, int repeat = 1) {
    Sha1State state;
    Sha1Init(state);
    for (int i = 0; i < repeat; ++i) Sha1Update(state, message.data(), message.size());
    std::uint8_t digest[SHA1_DIGEST_BYTES];
    Sha1Final(state, digest);
    return HexBytes(digest, sizeof digest);
}

TEST(Sha1, MatchesFips180Vectors) {
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // These 56 characters leave no room for the length in the first block, so the padding spills
    // into a second.
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million letters in all. As 1000 is 15 blocks and 40 bytes over, the updates start at
    // changing places within a block.
    EXPECT_EQ(Sha1Hex(std::string(1000, 'a'), 1000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, SplitUpdatesEqualOneUpdate) {
    // Lengths around the 55/56/64-byte padding boundaries, fed one byte at a time.
    for (std::size_t length : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
        // The padded size steps up inside this list: 55 bytes fit one block and 56 need two, 119
        // fit two and 120 need three.
        const std::string message(length, 'x');
        Sha1State state;
        Sha1Init(state);
        // At length 0 this makes no update at all, while Sha1Hex makes one of zero bytes; both
        // must give the same digest.
        for (char c : message) Sha1Update(state, &c, 1);
        std::uint8_t digest[SHA1_DIGEST_BYTES];
        Sha1Final(state, digest);
        EXPECT_EQ(HexBytes(digest, sizeof digest), Sha1Hex(message)) << "length " << length;
    }
    // The loop only compares the code with itself, so the empty message is also held to a fixed
    // answer.
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// All three are hex. The plain and cipher texts must be 16 digits, since CipherBlock handles
// exactly 8 bytes; the key may be longer, as in the eight-round table.
struct BlowfishVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published Blowfish test vectors (16 rounds, 8-byte keys).
constexpr BlowfishVector BLOWFISH_VECTORS[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
};

// One block in hex, encrypted or decrypted under a key in hex.
template <int Rounds>
std::string CipherHex(const char* keyHex, const char* blockHex, bool encrypt) {
    const std::vector<std::uint8_t> key = FromHex(keyHex), block = FromHex(blockHex);
    // Kept on the heap, as the S words alone take 4096 bytes.
    auto context = std::make_unique<BasicCipherContext<Rounds>>();
    CipherSetKey(*context, key.data(), key.size());
    std::uint8_t out[8];
    CipherBlock(*context, block.data(), out, encrypt ? 1 : 0);
    return HexBytes(out, 8);
}

TEST(Blowfish, SixteenRoundsMatchPublishedVectors) {
    for (const BlowfishVector& v : BLOWFISH_VECTORS) {
        // Both directions are held to the table, because a mistake shared by encryption and
        // decryption would still pass a round trip. CipherHex returns a std::string, so the texts
        // are compared and not the pointers.
        EXPECT_EQ(CipherHex<16>(v.key, v.plain, true), v.cipher) << "key " << v.key;
        EXPECT_EQ(CipherHex<16>(v.key, v.cipher, false), v.plain) << "key " << v.key;
    }
}

TEST(Blowfish, EightRoundDecryptInvertsEncrypt) {
    // As long as a SHA-1 digest, the key length that RandomSource uses.
    const std::uint8_t key[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    auto context = std::make_unique<CipherContext>();
    CipherSetKey(*context, key, sizeof key);
    std::uint8_t block[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33};
    std::uint8_t original[8];
    std::memcpy(original, block, 8);
    // Input and output are the same array, as in RandomSource::Encrypt, so this also checks
    // working in place.
    CipherBlock(*context, block, block, 1);
    // Without this, a cipher that left the block alone would pass the comparison below.
    EXPECT_NE(std::memcmp(block, original, 8), 0);
    CipherBlock(*context, block, block, 0);
    EXPECT_EQ(std::memcmp(block, original, 8), 0);
}

// The game's eight rounds, with 8- and 20-byte keys (the generator keys with a digest).
TEST(Blowfish, EightRoundsMatchKnownAnswers) {
    // The second row has the key and plain text of a 16-round vector but a different answer, so a
    // wrong round count shows up here.
    constexpr BlowfishVector EIGHT_ROUND_VECTORS[] = {
        {"0000000000000000", "0000000000000000", "5e34efaf6c4289fa"},
        {"0123456789abcdef", "1111111111111111", "0e88336a513142ad"},
        {"0102030405060708090a0b0c0d0e0f1011121314", "deadbeef00112233", "11a34a627aad9930"},
    };
    for (const BlowfishVector& v : EIGHT_ROUND_VECTORS) {
        // Only encryption is checked; the round trip above covers eight-round decryption.
        EXPECT_EQ(CipherHex<8>(v.key, v.plain, true), v.cipher) << "key " << v.key;
    }
}

}  // namespace
}  // namespace kelmora
