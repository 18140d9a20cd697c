// Bytes as lowercase hex digits and back: the state line, the checker's messages, the tests'
// vectors and digests.
#include "headless/hex.h"

#include <charconv>

namespace kelmora {

// Writes each byte as two digits, high half first, and reads such text back strictly. HexCell
// builds on HexBytes by splitting the cell index itself, so 0x0A1F gives "0a1f" whatever the
// machine's byte order.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        hex += DIGITS[bytes[i] >> 4];
        hex += DIGITS[bytes[i] & 0xF];
    }
    return hex;
}

std::string HexCell(CellIndex cell) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(cell >> 8),
                                   static_cast<std::uint8_t>(cell)};
    return HexBytes(bytes, 2);
}

bool ParseHexBytes(const std::string& text, std::uint8_t* out, std::size_t count) {
    if (text.size() != 2 * count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const char* first = text.data() + 2 * i;
        if (first[0] == '+' || first[0] == '-' || first[1] == '+' || first[1] == '-') return false;
        const auto [ptr, ec] = std::from_chars(first, first + 2, out[i], 16);
        // The end pointer must be tested too: "1g" parses as 1 without an error but stops after
        // one digit. Bytes converted before a bad pair stay in out.
        if (ec != std::errc() || ptr != first + 2) return false;
    }
    return true;
}

}  // namespace kelmora
