// Command-line options as tables: kelmora-sim and kelmora-soak list theirs; one parser reads them
// with one wording for errors, and their --help text is made from the same table.
#include "headless/command_line.h"

namespace kelmora {

// Turns an argument into one printable line for error messages and converts numeric arguments. The
// cut is made on the raw bytes before escaping, so 60 bytes of 0x1B still grow to 240 characters
// between the quotes. The two number parsers leave syntax and overflow to ParseDecimal and add
// only the wording of the expected form, which ParseCommandLine puts in brackets after the quoted
// value.
std::string QuoteArgument(std::string_view argument) {
    static constexpr char HEX[] = "0123456789abcdef";
    const std::string_view shown = argument.substr(0, MAX_QUOTED_BYTES);
    std::string quoted = "'";
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': quoted += "\\\\"; break;
            case '\'': quoted += "\\'"; break;
            case '\t': quoted += "\\t"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    quoted += c;
                } else {
                    quoted += "\\x";
                    quoted += HEX[byte >> 4];
                    quoted += HEX[byte & 0xF];
                }
        }
    }
    quoted += '\'';
    if (shown.size() < argument.size())
        quoted += "\u2026(" + std::to_string(argument.size()) + " bytes)";
    return quoted;
}

bool ParseWholeNumber(const std::string& text, std::uint64_t& value, std::uint64_t max,
                      std::string& expected) {
    // The number is stored before the limit is tested, so value counts only after true: with max
    // 100, "250" returns false but leaves 250 behind.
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
