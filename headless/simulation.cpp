// Runs the engine headless from a fixed script: the core of kelmora-sim and of the golden replays.
#include "headless/simulation.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <ostream>

#include "headless/command_line.h"
#include "headless/hex.h"
#include "world/keys.h"

namespace kelmora {
namespace {

struct NamedKey {
    const char* name;
    std::uint32_t virtualKey;
};
// Matched whole and case-sensitively, without modifiers: "Shift+Left" is refused, because a prefix
// may only stand before a digit.
constexpr NamedKey KEY_NAMES[] = {
    {"Esc", VK_ESCAPE}, {"Space", VK_SPACE}, {"Left", VK_LEFT},
    {"Up", VK_UP},      {"Right", VK_RIGHT}, {"Down", VK_DOWN},
};

struct NamedModifiers {
    const char* prefix;
    HeldModifiers modifiers;
};
// "Ctrl+Shift+" must come before "Ctrl+", since the first match decides. Otherwise "Ctrl+Shift+5"
// would match "Ctrl+", leave "Shift+5" and fail the digit test. The reverse spelling
// "Shift+Ctrl+5" is refused for the same reason.
constexpr NamedModifiers MODIFIER_PREFIXES[] = {
    {"Ctrl+Shift+", {.shift = true, .ctrl = true}},
    {"Shift+", {.shift = true}},
    {"Ctrl+", {.ctrl = true}},
};

bool IsDigitName(const std::string& s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9'; }

}  // namespace

// Tries the named keys, then a modifier prefix with one digit, then a bare digit, then a bare
// letter. When it returns false, modifiers has been cleared but virtualKey is left as it was.
bool ParseKeyName(const std::string& name, std::uint32_t& virtualKey, HeldModifiers& modifiers) {
    modifiers = {};
    for (const NamedKey& key : KEY_NAMES) {
        if (name == key.name) {
            virtualKey = key.virtualKey;
            return true;
        }
    }
    for (const NamedModifiers& held : MODIFIER_PREFIXES) {
        const std::string prefix = held.prefix;
        if (name.rfind(prefix, 0) == 0) {
            const std::string rest = name.substr(prefix.size());
            if (!IsDigitName(rest)) return false;
            // The virtual-key code of a digit key is its ASCII code, so "Ctrl+5" gives 0x35 with
            // ctrl held.
            virtualKey = static_cast<std::uint32_t>(rest[0]);
            modifiers = held.modifiers;
            return true;
        }
    }
    if (IsDigitName(name)) {
        virtualKey = static_cast<std::uint32_t>(name[0]);
        return true;
    }
    // Letter keys use the uppercase ASCII code, so "s" and "S" both give 0x53 and neither sets
    // shift. The cast to unsigned char is needed because std::isalpha and std::toupper are
    // undefined for negative char values.
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
        virtualKey = static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    return false;
}

namespace {

// Tick counts stop at half the unsigned range, so the tick number RunSimulation gets by adding 1
// cannot wrap to 0.
constexpr std::uint64_t MAX_TICK_NUMBER =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::uint64_t MAX_COUNTER = std::numeric_limits<std::uint64_t>::max();
constexpr int MAX_RENDER_SIDE = 16384;

// Splits at the first colon: "3:Left" becomes tick 3 with VK_LEFT. Tick 0 must be refused, because
// RunSimulation counts from 1 and a key for tick 0, sorted to the front, would never match and
// would hold back every key behind it.
bool ParseScriptedKey(const std::string& text, ScriptedKey& key, std::string& expected) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || !ParseDecimal(text.substr(0, colon), key.tick) ||
        key.tick == 0 || key.tick > MAX_TICK_NUMBER) {
        expected = "T:NAME with T a tick number from 1";
        return false;
    }
    if (!ParseKeyName(text.substr(colon + 1), key.virtualKey, key.modifiers)) {
        expected = "an unknown key name";
        return false;
    }
    return true;
}

// An empty frame says nothing: each side is at least one pixel ("-0" is 0 too).
bool ParseRenderSize(const std::string& text, SimOptions& o, std::string& expected) {
    // "640x480" splits at the first x into 640 and 480. The options are written only when both
    // sides pass, so a refused size leaves renderWidth at its -1 marker.
    const std::size_t x = text.find('x');
    const auto inRange = [](int side) { return side >= 1 && side <= MAX_RENDER_SIDE; };
    int width = 0, height = 0;
    if (x != std::string::npos && ParseDecimal(text.substr(0, x), width) &&
        ParseDecimal(text.substr(x + 1), height) && inRange(width) && inRange(height)) {
        o.renderWidth = width;
        o.renderHeight = height;
        return true;
    }
    expected = "WxH, each from 1 to " + std::to_string(MAX_RENDER_SIDE);
    return false;
}

bool ParseRenderScale(const std::string& text, std::optional<double>& scale,
                      std::string& expected) {
    const char* end = text.data() + text.size();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr must reach the end, so trailing text as in "2x" is refused. The range test is written so
    // that a NaN, which compares false with everything, is refused as well.
    if (ec == std::errc() && ptr == end && value >= 0.25 && value <= 16) {
        scale = value;
        return true;
    }
    expected = "a device pixel ratio from 0.25 to 16";
    return false;
}

// Because an empty name is refused, an empty path in the options can stand for "not given", which
// ParseSimOptions relies on for frameOut.
bool ParseFileName(const std::string& text, std::string& path, std::string& expected) {
    path = text;
    if (!path.empty()) return true;
    expected = "a file name";
    return false;
}

using SimOption = CommandOption<SimOptions>;
using Value = const std::string&;
using Expected = std::string&;

// One row per option: its flag, the name of its value (null when it takes none), the help text,
// and the function that stores the value or says what was expected. Usage text and parsing both
// read this table, so a new option needs just a row here and a field in SimOptions.
constexpr SimOption SIM_OPTIONS[] = {
    {"--time", "T", "every wall-clock query returns T",
     [](SimOptions& o, Value v, Expected e) { return ParseSignedNumber(v, o.entropy.time, e); }},
    {"--counter", "C", "the first counter query returns C",
     [](SimOptions& o, Value v, Expected e) {
         // Giving a first value also turns the counter on; --counter-step sets only the step and
         // leaves hasCounter alone.
         o.entropy.hasCounter = true;
         return ParseWholeNumber(v, o.entropy.counterFirst, MAX_COUNTER, e);
     }},
    {"--counter-step", "D", "each later counter query returns D more",
     [](SimOptions& o, Value v, Expected e) {
         return ParseWholeNumber(v, o.entropy.counterStep, MAX_COUNTER, e);
     }},
    {"--no-counter", nullptr, "no counter can be read",
     [](SimOptions& o, Value, Expected) {
         o.entropy.hasCounter = false;
         return true;
     }},
    {"--os-random", "HEX32", "the 16 bytes of every OS-random request, in hex",
     [](SimOptions& o, Value v, Expected e) {
         o.entropy.hasOsRandom = true;
         if (ParseHexBytes(v, o.entropy.osRandom, OS_RANDOM_BYTES)) return true;
         e = "32 hex digits";
         return false;
     }},
    {"--no-os-random", nullptr, "no OS-random bytes can be had",
     [](SimOptions& o, Value, Expected) {
         o.entropy.hasOsRandom = false;
         return true;
     }},
    {"--ticks", "N", "timer ticks to run, title ticks included",
     [](SimOptions& o, Value v, Expected e) {
         return ParseWholeNumber(v, o.ticks, MAX_TICK_NUMBER, e);
     }},
    {"--key", "T:NAME",
     "press NAME after tick T-1: Esc, Space, Left, 5, S, Ctrl+Shift+5 ...; repeatable",
     [](SimOptions& o, Value v, Expected e) {
         // The key joins the list only once it has parsed completely. The list keeps command-line
         // order, and RunSimulation sorts its own copy.
         ScriptedKey key{};
         if (!ParseScriptedKey(v, key, e)) return false;
         o.keys.push_back(key);
         return true;
     }},
    {"--result", "ok|cancel", "how every stage result dialog closes",
     [](SimOptions& o, Value v, Expected e) {
         o.answerWithOk = v == "ok";
         if (v == "ok" || v == "cancel") return true;
         e = "ok or cancel";
         return false;
     }},
    {"--trace", nullptr, "print the state line after every tick instead of once",
     [](SimOptions& o, Value, Expected) {
         o.trace = true;
         return true;
     }},
    {"--check", nullptr, "check the invariants after every tick; exit 1 on the first violation",
     [](SimOptions& o, Value, Expected) {
         o.check = true;
         return true;
     }},
    {"--grid-out", "FILE", "write the grid's bytes after the last tick",
     [](SimOptions& o, Value v, Expected e) { return ParseFileName(v, o.gridOut, e); }},
    {"--render", "WxH", "render the view after the last tick into a W x H frame; needs --frame-out",
     [](SimOptions& o, Value v, Expected e) { return ParseRenderSize(v, o, e); }},
    {"--scale", "S", "with --render: the device pixel ratio",
     [](SimOptions& o, Value v, Expected e) { return ParseRenderScale(v, o.renderScale, e); }},
    {"--frame-out", "FILE", "write the rendered frame as a binary PPM; needs --render",
     [](SimOptions& o, Value v, Expected e) { return ParseFileName(v, o.frameOut, e); }},
};

}  // namespace

std::string SimUsage() { return FormatUsage("kelmora-sim", SIM_OPTIONS); }

// The table's functions see one value at a time, so rules between options are checked here, after
// all arguments are read; the order of the flags therefore doesn't matter. The first broken rule
// supplies the message, and the return value is simply whether error is still empty.
bool ParseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
    if (!ParseCommandLine(argc, argv, SIM_OPTIONS, options, error)) return false;
    // ParseRenderSize stores only sides from 1 up, so a width that is not negative means --render
    // was given.
    const bool render = options.renderWidth >= 0;
    if (!options.frameOut.empty() && !render) {
        error = "--frame-out needs --render WxH";
    } else if (options.renderScale && !render) {
        error = "--scale needs --render WxH";
    } else if (render && options.frameOut.empty()) {
        error = "--render needs --frame-out FILE";
    }
    return error.empty();
}

// Fields are name=value pairs separated by spaces, in a fixed order. Text that is compared with an
// earlier run depends on this exact layout, so renaming or moving a field changes every line.
std::string FormatStateLine(const Engine& engine, const HeadlessHost& host, std::uint64_t ticks) {
    const PlayState& play = engine.Play();
    std::string line =
        "ticks=" + std::to_string(ticks) + " stage=" + std::to_string(engine.StageCount()) +
        " elapsed=" + std::to_string(play.m_elapsedCycles) +
        " skipped=" + std::to_string(play.m_skippedCycles) +
        " player=" + HexCell(play.m_playerPos) + " prev=" + HexCell(play.m_playerPrev);
    line += " mode=" + std::to_string(play.m_mode) + " hp=" + std::to_string(play.m_hitPoints) +
            " zoom=" + std::to_string(play.m_zoom) + " period=" + std::to_string(host.periodMs) +
            " complete=" + (engine.Builder().IsComplete() ? "1" : "0") + " aliens=";
    // Each alien is written as position:previous, with commas between aliens and none after the
    // last.
    for (int i = 0; i < ALIEN_COUNT; ++i) {
        if (i != 0) line += ',';
        line += HexCell(play.m_aliens[i].pos) + ':' + HexCell(play.m_aliens[i].prev);
    }
    return line;
}

// Each pass presses the keys due for the coming tick, runs it, and stops at the first problem
// reported. An empty problem string means all is well; a problem from Start means no tick runs at
// all.
SimResult RunSimulation(const SimOptions& options, std::ostream& out, MazeGrid* grid) {
    HeadlessGame game(options.entropy, options.check);
    game.host.answerWithOk = options.answerWithOk;

    std::vector<ScriptedKey> keys = options.keys;
    // The sort must be stable so that keys for the same tick keep their command-line order:
    // 5:Left, 3:Up, 5:Down are pressed as Up, Left, Down.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
    auto nextKey = keys.begin();

    std::string problem = game.Start();
    while (problem.empty() && game.TicksRun() < options.ticks) {
        // TicksRun counts finished ticks, so the one about to run is one higher: a key for tick 1
        // is pressed after Start and before the first Tick.
        const std::uint64_t tick = game.TicksRun() + 1;
        // nextKey only moves forward, which works because the keys are sorted. Keys for ticks
        // beyond options.ticks are never pressed.
        for (; nextKey != keys.end() && nextKey->tick == tick; ++nextKey) game.Press(*nextKey);
        problem = game.Tick();
        // A tick that ends in a violation prints no state line; its number appears in the error
        // message instead.
        if (problem.empty() && options.trace)
            out << FormatStateLine(*game.engine, game.host, tick) << '\n';
    }

    SimResult result;
    if (!problem.empty()) {
        result.exitCode = 1;
        result.error =
            "invariant violated after tick " + std::to_string(game.TicksRun()) + ": " + problem;
    } else if (!options.trace) {
        // Without trace, a good run prints exactly one line, even with 0 ticks, when it shows the
        // state right after setup. With trace and 0 ticks nothing is printed.
        out << FormatStateLine(*game.engine, game.host, game.TicksRun()) << '\n';
    }
    // The grid and zoom are handed over after a violation too, so the caller gets the state in
    // which the run stopped.
    if (grid != nullptr) *grid = game.engine->Grid();
    result.zoom = game.engine->Play().m_zoom;
    return result;
}

// pixels must hold width * height values, row after row without padding, and neither side may be
// negative. A 640 by 480 frame starts with "P6", "640 480" and "255" on separate lines, followed
// directly by the raw bytes.
std::string EncodePpm(const std::uint32_t* pixels, int width, int height) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // Both sides are widened before multiplying, so the product is not computed in int.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    ppm.reserve(ppm.size() + 3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // The casts keep only the low 8 bits, so 0x00123456 is written as the bytes 12, 34, 56 in
        // hex, and the unused top byte drops out.
        ppm += static_cast<char>(pixels[i] >> 16);
        ppm += static_cast<char>(pixels[i] >> 8);
        ppm += static_cast<char>(pixels[i]);
    }
    return ppm;
}

}  // namespace kelmora
