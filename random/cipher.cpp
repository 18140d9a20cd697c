// Blowfish with a compile-time round count; the game's generator uses eight rounds.
#include "random/cipher.h"

#include <cstring>

#include "random/byte_order.h"

namespace kelmora {
namespace {

// The published initial values: 18 P words, then S1, S2, S3 and S4.
constexpr std::uint32_t PI_WORDS[18 + 4 * 256] = {
#include "random/pi_words.inc"
};
// Where the S words start in PI_WORDS, whatever the round count: eight rounds use only the first
// 10 P words, yet S is still copied from word 18.
constexpr int PI_P_WORDS = 18;

// Forced inline: every block costs 2 x rounds of these, and a call each is most of the cost.
template <int Rounds>
[[gnu::always_inline]] inline std::uint32_t F(const BasicCipherContext<Rounds>& c,
                                              std::uint32_t x) {
    // Each byte of x, highest first, picks from its own box: 0x01020304 reads s[1], s[258], s[515]
    // and s[772]. The sums wrap at 32 bits, as the cipher needs.
    const std::uint32_t* s = c.S;
    return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) +
           s[768 + (x & 0xFF)];
}

// Each pass does two rounds, changing r and then l, which saves swapping the halves after every
// round. Eight rounds use P[0], then P[1] to P[8] in four passes, then P[9]. The halves leave
// crossed over, and DecryptPair counts on that.
template <int Rounds>
[[gnu::always_inline]] inline void EncryptPair(const BasicCipherContext<Rounds>& c,
                                               std::uint32_t& left, std::uint32_t& right) {
    std::uint32_t l = left ^ c.P[0];
    std::uint32_t r = right;
    for (int i = 0; i < Rounds / 2; ++i) {
        r ^= F(c, l) ^ c.P[2 * i + 1];
        l ^= F(c, r) ^ c.P[2 * i + 2];
    }
    r ^= c.P[Rounds + 1];
    left = r;
    right = l;
}

// The same walk as EncryptPair with the P words in reverse: for eight rounds P[9], then P[8] and
// P[7] down to P[2] and P[1], then P[0].
template <int Rounds>
[[gnu::always_inline]] inline void DecryptPair(const BasicCipherContext<Rounds>& c,
                                               std::uint32_t& left, std::uint32_t& right) {
    std::uint32_t l = left ^ c.P[Rounds + 1];
    std::uint32_t r = right;
    for (int i = 0; i < Rounds / 2; ++i) {
        r ^= F(c, l) ^ c.P[Rounds - 2 * i];
        l ^= F(c, r) ^ c.P[Rounds - 1 - 2 * i];
    }
    r ^= c.P[0];
    left = r;
    right = l;
}

}  // namespace

template <int Rounds>
void CipherSetKey(BasicCipherContext<Rounds>& context, const std::uint8_t* key,
                  std::size_t length) {
    // Sixteen rounds is the limit; with 18, P would hold 20 words and the copy would run on into
    // the S values.
    static_assert(Rounds + 2 <= PI_P_WORDS);
    std::memcpy(context.P, PI_WORDS, sizeof context.P);
    std::memcpy(context.S, PI_WORDS + PI_P_WORDS, sizeof context.S);

    std::size_t j = 0;
    // j runs on from word to word, so the key repeats without a gap: a 20-byte key fills 5 words
    // and goes exactly twice into the 10 words of eight rounds.
    for (std::uint32_t& p : context.P) {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            w = (w << 8) | key[j % length];
            ++j;
        }
        p ^= w;
    }

    // Each result is the next input, and each encryption already uses the words replaced so far,
    // so the order of these two loops is part of the key schedule. The pair is not reset between
    // them.
    std::uint32_t pair[2] = {0, 0};
    for (int i = 0; i < Rounds + 2; i += 2) {
        CipherEncryptWords(context, pair, pair);
        context.P[i] = pair[0];
        context.P[i + 1] = pair[1];
    }
    for (int i = 0; i < 4 * 256; i += 2) {
        CipherEncryptWords(context, pair, pair);
        context.S[i] = pair[0];
        context.S[i + 1] = pair[1];
    }
}

template <int Rounds>
void CipherEncryptWords(const BasicCipherContext<Rounds>& context, const std::uint32_t in[2],
                        std::uint32_t out[2]) {
    // Both words are copied before out is written, which lets CipherSetKey pass the same array
    // twice.
    std::uint32_t left = in[0], right = in[1];
    EncryptPair(context, left, right);
    out[0] = left;
    out[1] = right;
}

template <int Rounds>
void CipherBlock(const BasicCipherContext<Rounds>& context, const std::uint8_t in[8],
                 std::uint8_t out[8], int encrypt) {
    std::uint32_t left = LoadBigEndian(in), right = LoadBigEndian(in + 4);
    if (encrypt) {
        EncryptPair(context, left, right);
    } else {
        DecryptPair(context, left, right);
    }
    StoreBigEndian(left, out);
    StoreBigEndian(right, out + 4);
}

// The template bodies are visible only here, so another round count needs its own instantiations
// here and the matching extern lines in the header.
template void CipherSetKey<8>(CipherContext&, const std::uint8_t*, std::size_t);
template void CipherEncryptWords<8>(const CipherContext&, const std::uint32_t[2], std::uint32_t[2]);
template void CipherBlock<8>(const CipherContext&, const std::uint8_t[8], std::uint8_t[8], int);
template void CipherSetKey<16>(BasicCipherContext<16>&, const std::uint8_t*, std::size_t);
template void CipherEncryptWords<16>(const BasicCipherContext<16>&, const std::uint32_t[2],
                                     std::uint32_t[2]);
template void CipherBlock<16>(const BasicCipherContext<16>&, const std::uint8_t[8], std::uint8_t[8],
                              int);

}  // namespace kelmora
