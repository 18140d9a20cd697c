// Command-line options as tables: kelmora-sim and kelmora-soak list theirs, one parser reads them with one wording for errors.
#include "headless/command_line.h"

namespace kelmora {

bool ParseWholeNumber(const std::string& text, std::uint64_t& value, std::uint64_t max, std::string& expected) {
    if (ParseDecimal(text, value) && value <= max) return true;
    expected = "a whole number from 0 to " + std::to_string(max);
    return false;
}

bool ParseSignedNumber(const std::string& text, std::int64_t& value, std::string& expected) {
    if (ParseDecimal(text, value)) return true;
    expected = "a signed 64-bit number";
    return false;
}

bool ParseHexBytes(const std::string& text, std::uint8_t* out, std::size_t count) {
    if (text.size() != 2 * count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const char* first = text.data() + 2 * i;
        if (first[0] == '+' || first[0] == '-' || first[1] == '+' || first[1] == '-') return false;
        const auto [ptr, ec] = std::from_chars(first, first + 2, out[i], 16);
        if (ec != std::errc() || ptr != first + 2) return false;
    }
    return true;
}

}  // namespace kelmora
