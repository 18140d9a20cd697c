// Blowfish with a compile-time round count; the game's generator uses eight rounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora {

template <int Rounds>
struct BasicCipherContext {
    static_assert(Rounds > 0 && Rounds % 2 == 0, "rounds come in pairs");
    std::uint32_t P[Rounds + 2];  // P[0] input whitening, then one per round, then output whitening
    std::uint32_t S[4 * 256];     // S-boxes S1..S4, 256 words each
};

using CipherContext = BasicCipherContext<8>;

// Resets P and S to the published initial words, then runs the key schedule.
// The key is cycled over the P words; length must be at least 1.
template <int Rounds>
void CipherSetKey(BasicCipherContext<Rounds>& context, const std::uint8_t* key, std::size_t length);

// Encrypts the word pair in[0] (left), in[1] (right) as plain numbers.
template <int Rounds>
void CipherEncryptWords(const BasicCipherContext<Rounds>& context, const std::uint32_t in[2],
                        std::uint32_t out[2]);

// Encrypts (encrypt != 0) or decrypts one 8-byte block; words are big-endian,
// the byte order of the published test vectors. in and out may be the same.
template <int Rounds>
void CipherBlock(const BasicCipherContext<Rounds>& context, const std::uint8_t in[8],
                 std::uint8_t out[8], int encrypt);

extern template void CipherSetKey<8>(CipherContext&, const std::uint8_t*, std::size_t);
extern template void CipherEncryptWords<8>(const CipherContext&, const std::uint32_t[2],
                                           std::uint32_t[2]);
extern template void CipherBlock<8>(const CipherContext&, const std::uint8_t[8], std::uint8_t[8],
                                    int);
extern template void CipherSetKey<16>(BasicCipherContext<16>&, const std::uint8_t*, std::size_t);
extern template void CipherEncryptWords<16>(const BasicCipherContext<16>&, const std::uint32_t[2],
                                            std::uint32_t[2]);
extern template void CipherBlock<16>(const BasicCipherContext<16>&, const std::uint8_t[8],
                                     std::uint8_t[8], int);

}  // namespace kelmora
