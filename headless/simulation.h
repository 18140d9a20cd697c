// Runs the engine headless from a fixed script: the core of kelmora-sim and of the golden replays.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "game/engine.h"
#include "headless/headless_game.h"

namespace kelmora {

struct SimOptions {
    FixedEntropy entropy;
    std::uint64_t ticks = 0;
    std::vector<ScriptedKey> keys;  // in the order given
    bool answerWithOk = true;
    bool trace = false;
    bool check = false;
    std::string gridOut;
    int renderWidth = -1;  // --render WxH, each from 1; -1: not asked for
    int renderHeight = -1;
    std::optional<double>
        renderScale;  // --scale S: the device pixel ratio the frame is rendered at (1 if not given)
    std::string frameOut;  // --render, --scale and --frame-out come together, --scale optional
};

// Fills options from the command line (argv[0] is skipped). On a bad argument or a
// combination that means nothing, returns false with a one-line message naming it.
bool ParseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error);
// What kelmora-sim --help prints, from the option table.
std::string SimUsage();

// The name of a key as the command line spells it, or false if unknown.
bool ParseKeyName(const std::string& name, std::uint32_t& virtualKey, HeldModifiers& modifiers);

// One line: ticks, stage, counters, positions, mode, zoom, timer period, aliens.
std::string FormatStateLine(const Engine& engine, const HeadlessHost& host, std::uint64_t ticks);

struct SimResult {
    int exitCode = 0;   // 0 done, 1 invariant violated
    std::string error;  // what was violated
    int zoom = 1;       // the view's zoom after the last tick
};

// A binary PPM (P6, 8-bit RGB, no comments) of 0x00RRGGBB pixels.
std::string EncodePpm(const std::uint32_t* pixels, int width, int height);

// Sets up the first stage, then runs the ticks with the keys, printing the
// state line(s) to out. Leaves the final grid in grid.
SimResult RunSimulation(const SimOptions& options, std::ostream& out, MazeGrid* grid = nullptr);

}  // namespace kelmora
