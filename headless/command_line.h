// Command-line options as tables: kelmora-sim and kelmora-soak list theirs; one parser reads them
// with one wording for errors, and their --help text is made from the same table.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmora {

// An argument as error messages show it: in single quotes, on one line whatever it
// holds. Quotes and backslashes are escaped with a backslash, tab, newline and carriage
// return as \t, \n and \r, every other byte outside printable ASCII as \xHH (so no
// control sequence reaches the terminal); past the first MAX_QUOTED_BYTES bytes the
// rest is cut, and the quote ends in "…(N bytes)" with the whole length.
inline constexpr std::size_t MAX_QUOTED_BYTES = 60;
std::string QuoteArgument(std::string_view argument);

// One option. valueName stands for its value in the usage text, null for a flag, which
// takes none; help is its line there. apply stores the value (empty for a flag); on a bad
// value it returns false and sets expected to the form the value should have.
template <class Options>
struct CommandOption {
    const char* name;
    const char* valueName;
    const char* help;
    bool (*apply)(Options& options, const std::string& value, std::string& expected);
};

// The text --help prints: a usage line, then each option of the table in order, with its
// value name, and its help line in a column after the longest of them.
template <class Options, std::size_t N>
std::string FormatUsage(std::string_view program, const CommandOption<Options> (&table)[N]) {
    std::string heads[N];
    std::size_t width = 0;
    for (std::size_t i = 0; i < N; ++i) {
        heads[i] = table[i].name;
        if (table[i].valueName != nullptr) (heads[i] += ' ') += table[i].valueName;
        if (heads[i].size() > width) width = heads[i].size();
    }
    std::string usage = "usage: " + std::string(program) + " [OPTION]...\n";
    for (std::size_t i = 0; i < N; ++i) {
        usage +=
            "  " + heads[i] + std::string(width + 2 - heads[i].size(), ' ') + table[i].help + '\n';
    }
    return usage;
}

// Fills options from the command line (argv[0] is skipped), option by option in
// order. On a bad argument, returns false with a one-line message naming it, its value quoted.
template <class Options, std::size_t N>
bool ParseCommandLine(int argc, const char* const* argv, const CommandOption<Options> (&table)[N],
                      Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const CommandOption<Options>* option = nullptr;
        for (const CommandOption<Options>& row : table) {
            if (name == row.name) option = &row;
        }
        if (option == nullptr) {
            error = "unknown option " + QuoteArgument(name);
            return false;
        }
        std::string value;
        if (option->valueName != nullptr) {
            if (i + 1 >= argc) {
                error = "missing value for " + name;
                return false;
            }
            value = argv[++i];
        }
        std::string expected;
        if (!option->apply(options, value, expected)) {
            error = "bad value for " + name + ": " + QuoteArgument(value) + " (" + expected + ")";
            return false;
        }
    }
    return true;
}

// A whole decimal number with nothing else around it (no sign for unsigned types, no '+').
template <class Int>
bool ParseDecimal(const std::string& text, Int& value) {
    if (text.empty() || text[0] == '+') return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

// The value parsers of the tables; each sets expected when the text does not fit.
bool ParseWholeNumber(const std::string& text, std::uint64_t& value, std::uint64_t max,
                      std::string& expected);
bool ParseSignedNumber(const std::string& text, std::int64_t& value, std::string& expected);

}  // namespace kelmora
