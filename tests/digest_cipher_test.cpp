// Known answers for SHA-1 (FIPS 180-1) and Blowfish (published 16-round vectors).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "random/cipher.h"
#include "random/sha1.h"

namespace kelmora {
namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0xF];
    }
    return s;
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string Sha1Hex(const std::string& message, int repeat = 1) {
    Sha1State state;
    Sha1Init(state);
    for (int i = 0; i < repeat; ++i) Sha1Update(state, message.data(), message.size());
    std::uint8_t digest[SHA1_DIGEST_BYTES];
    Sha1Final(state, digest);
    return Hex(digest, sizeof digest);
}

TEST(Sha1, MatchesFips180Vectors) {
    EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(Sha1Hex(std::string(1000, 'a'), 1000), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Sha1, SplitUpdatesEqualOneUpdate) {
    // Lengths around the 55/56/64-byte padding boundaries, fed one byte at a time.
    for (std::size_t length : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
        const std::string message(length, 'x');
        Sha1State state;
        Sha1Init(state);
        for (char c : message) Sha1Update(state, &c, 1);
        std::uint8_t digest[SHA1_DIGEST_BYTES];
        Sha1Final(state, digest);
        EXPECT_EQ(Hex(digest, sizeof digest), Sha1Hex(message)) << "length " << length;
    }
    EXPECT_EQ(Sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

struct BlowfishVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published Blowfish test vectors (16 rounds, 8-byte keys).
constexpr BlowfishVector BLOWFISH_VECTORS[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
};

TEST(Blowfish, SixteenRoundsMatchPublishedVectors) {
    for (const BlowfishVector& v : BLOWFISH_VECTORS) {
        const std::string key = FromHex(v.key), plain = FromHex(v.plain);
        auto context = std::make_unique<BasicCipherContext<16>>();
        CipherSetKey(*context, reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
        std::uint8_t out[8];
        CipherBlock(*context, reinterpret_cast<const std::uint8_t*>(plain.data()), out, 1);
        EXPECT_EQ(Hex(out, 8), v.cipher) << "key " << v.key;
        std::uint8_t back[8];
        CipherBlock(*context, out, back, 0);
        EXPECT_EQ(Hex(back, 8), v.plain) << "key " << v.key;
    }
}

TEST(Blowfish, EightRoundDecryptInvertsEncrypt) {
    const std::uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    auto context = std::make_unique<CipherContext>();
    CipherSetKey(*context, key, sizeof key);
    std::uint8_t block[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33};
    std::uint8_t original[8];
    std::memcpy(original, block, 8);
    CipherBlock(*context, block, block, 1);
    EXPECT_NE(std::memcmp(block, original, 8), 0);
    CipherBlock(*context, block, block, 0);
    EXPECT_EQ(std::memcmp(block, original, 8), 0);
}

TEST(Blowfish, EightRoundsDifferFromSixteen) {
    const std::uint8_t key[8] = {};
    auto eight = std::make_unique<CipherContext>();
    auto sixteen = std::make_unique<BasicCipherContext<16>>();
    CipherSetKey(*eight, key, sizeof key);
    CipherSetKey(*sixteen, key, sizeof key);
    const std::uint8_t plain[8] = {};
    std::uint8_t a[8], b[8];
    CipherBlock(*eight, plain, a, 1);
    CipherBlock(*sixteen, plain, b, 1);
    EXPECT_NE(Hex(a, 8), Hex(b, 8));
}

}  // namespace
}  // namespace kelmora
