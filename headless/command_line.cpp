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

}  // namespace kelmora
