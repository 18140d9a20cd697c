// Runs the engine headless from a fixed script: the core of kelmora-sim and of the golden replays.
#include "headless/simulation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <ostream>

#include "game/keys.h"

namespace kelmora {
namespace {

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

struct NamedKey {
    const char* name;
    std::uint32_t virtualKey;
};
constexpr NamedKey KEY_NAMES[] = {
    {"Esc", VK_ESCAPE}, {"Space", VK_SPACE}, {"Left", VK_LEFT},
    {"Up", VK_UP},      {"Right", VK_RIGHT}, {"Down", VK_DOWN},
};

struct NamedModifiers {
    const char* prefix;
    HeldModifiers modifiers;
};
constexpr NamedModifiers MODIFIER_PREFIXES[] = {
    {"Ctrl+Shift+", {.shift = true, .ctrl = true}},
    {"Shift+", {.shift = true}},
    {"Ctrl+", {.ctrl = true}},
};

bool IsDigitName(const std::string& s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9'; }

void AppendHex4(std::string& out, unsigned v) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    out += buf;
}

}  // namespace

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
            virtualKey = static_cast<std::uint32_t>(rest[0]);
            modifiers = held.modifiers;
            return true;
        }
    }
    if (IsDigitName(name)) {
        virtualKey = static_cast<std::uint32_t>(name[0]);
        return true;
    }
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
        virtualKey = static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    return false;
}

bool ParseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
    constexpr int MAX_RENDER_SIDE = 16384;
    constexpr auto MAX_COUNT = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "missing value for " + option;
                return false;
            }
            out = argv[++i];
            return true;
        };
        const auto bad = [&](const std::string& text, const char* expected) {
            error = "bad value for " + option + ": '" + text + "' (" + expected + ")";
            return false;
        };
        std::string text;
        if (option == "--time") {
            if (!value(text)) return false;
            if (!ParseDecimal(text, options.entropy.time)) return bad(text, "a signed 64-bit number");
        } else if (option == "--counter") {
            if (!value(text)) return false;
            if (!ParseDecimal(text, options.entropy.counterFirst)) {
                return bad(text, "a whole number from 0 to 18446744073709551615");
            }
            options.entropy.hasCounter = true;
        } else if (option == "--counter-step") {
            if (!value(text)) return false;
            if (!ParseDecimal(text, options.entropy.counterStep)) {
                return bad(text, "a whole number from 0 to 18446744073709551615");
            }
        } else if (option == "--no-counter") {
            options.entropy.hasCounter = false;
        } else if (option == "--os-random") {
            if (!value(text)) return false;
            if (!ParseHexBytes(text, options.entropy.osRandom, OS_RANDOM_BYTES)) {
                return bad(text, "32 hex digits");
            }
            options.entropy.hasOsRandom = true;
        } else if (option == "--no-os-random") {
            options.entropy.hasOsRandom = false;
        } else if (option == "--ticks") {
            if (!value(text)) return false;
            if (!ParseDecimal(text, options.ticks) || options.ticks > MAX_COUNT) {
                return bad(text, "a whole number from 0 to 9223372036854775807");
            }
        } else if (option == "--key") {
            if (!value(text)) return false;
            const std::size_t colon = text.find(':');
            ScriptedKey key{};
            if (colon == std::string::npos || !ParseDecimal(text.substr(0, colon), key.tick) ||
                key.tick == 0 || key.tick > MAX_COUNT) {
                return bad(text, "T:NAME with T a tick number from 1");
            }
            if (!ParseKeyName(text.substr(colon + 1), key.virtualKey, key.modifiers)) {
                return bad(text, "an unknown key name");
            }
            options.keys.push_back(key);
        } else if (option == "--result") {
            if (!value(text)) return false;
            if (text != "ok" && text != "cancel") return bad(text, "ok or cancel");
            options.answerWithOk = text == "ok";
        } else if (option == "--trace") {
            options.trace = true;
        } else if (option == "--check") {
            options.check = true;
        } else if (option == "--grid-out") {
            if (!value(options.gridOut)) return false;
            if (options.gridOut.empty()) return bad(text, "a file name");
        } else if (option == "--render") {
            if (!value(text)) return false;
            const std::size_t x = text.find('x');
            if (x == std::string::npos || !ParseDecimal(text.substr(0, x), options.renderWidth) ||
                !ParseDecimal(text.substr(x + 1), options.renderHeight) ||
                options.renderWidth < 0 || options.renderWidth > MAX_RENDER_SIDE ||
                options.renderHeight < 0 || options.renderHeight > MAX_RENDER_SIDE) {
                return bad(text, "WxH, each from 0 to 16384");
            }
        } else if (option == "--scale") {
            if (!value(text)) return false;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, options.renderScale);
            if (ec != std::errc() || ptr != end || !(options.renderScale >= 0.25 && options.renderScale <= 16)) {
                return bad(text, "a device pixel ratio from 0.25 to 16");
            }
        } else if (option == "--frame-out") {
            if (!value(options.frameOut)) return false;
            if (options.frameOut.empty()) return bad(text, "a file name");
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    if (!options.frameOut.empty() && options.renderWidth < 0) {
        error = "--frame-out needs --render WxH";
        return false;
    }
    return true;
}

std::string FormatStateLine(const Engine& engine, const HeadlessHost& host, std::uint64_t ticks) {
    const PlayState& play = engine.Play();
    std::string line = "ticks=" + std::to_string(ticks) +
                       " stage=" + std::to_string(engine.StageCount()) +
                       " elapsed=" + std::to_string(play.m_elapsedCycles) +
                       " skipped=" + std::to_string(play.m_skippedCycles) + " player=";
    AppendHex4(line, play.m_playerPos);
    line += " prev=";
    AppendHex4(line, play.m_playerPrev);
    line += " mode=" + std::to_string(play.m_mode) + " hp=" + std::to_string(play.m_hitPoints) +
            " zoom=" + std::to_string(play.m_zoom) + " period=" + std::to_string(host.periodMs) +
            " complete=" + (engine.Builder().IsComplete() ? "1" : "0") + " aliens=";
    for (int i = 0; i < ALIEN_COUNT; ++i) {
        if (i != 0) line += ',';
        AppendHex4(line, play.m_aliens[i].pos);
        line += ':';
        AppendHex4(line, play.m_aliens[i].prev);
    }
    return line;
}

SimResult RunSimulation(const SimOptions& options, std::ostream& out, MazeGrid* grid) {
    HeadlessGame game(options.entropy, options.check);
    game.host.answerWithOk = options.answerWithOk;

    std::vector<ScriptedKey> keys = options.keys;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
    auto nextKey = keys.begin();

    std::string problem = game.Start();
    while (problem.empty() && game.TicksRun() < options.ticks) {
        const std::uint64_t tick = game.TicksRun() + 1;
        for (; nextKey != keys.end() && nextKey->tick == tick; ++nextKey) game.Press(*nextKey);
        problem = game.Tick();
        if (problem.empty() && options.trace) out << FormatStateLine(*game.engine, game.host, tick) << '\n';
    }

    SimResult result;
    if (!problem.empty()) {
        result.exitCode = 1;
        result.error = "invariant violated after tick " + std::to_string(game.TicksRun()) + ": " + problem;
    } else if (!options.trace) {
        out << FormatStateLine(*game.engine, game.host, game.TicksRun()) << '\n';
    }
    if (grid != nullptr) *grid = game.engine->Grid();
    result.zoom = game.engine->Play().m_zoom;
    return result;
}

std::string EncodePpm(const std::uint32_t* pixels, int width, int height) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    ppm.reserve(ppm.size() + 3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        ppm += static_cast<char>(pixels[i] >> 16);
        ppm += static_cast<char>(pixels[i] >> 8);
        ppm += static_cast<char>(pixels[i]);
    }
    return ppm;
}

}  // namespace kelmora
