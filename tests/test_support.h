// Shared fixtures: engines with fixed entropy, random sources with a chosen next byte, hand-made
// grids.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>

#include "game/engine.h"
#include "headless/headless_game.h"
#include "headless/test_keys.h"
#include "moves/candidates.h"
#include "random/random_source.h"
#include "world/keys.h"

namespace kelmora::testing {

// An engine on a windowless host whose entropy never changes, set up like
// the game at start-up (first stage ready, no tick yet).
struct EngineFixture : HeadlessGame {
    explicit EngineFixture(std::int64_t time = 1234567) : HeadlessGame(EntropyAt(time)) { Start(); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }
    // Runs the title phase so that the next tick is a play tick.
    void SkipTitle() { Ticks(FIRST_PLAY_TICK - 1); }
    PlayState& Play() { return engine->Play(); }
    MazeGrid& Grid() { return engine->Grid(); }

private:
    static FixedEntropy EntropyAt(std::int64_t time) {
        FixedEntropy entropy;
        entropy.time = time;
        return entropy;
    }
};

// Fixed entropy that makes every seeding the same, whatever came before.
inline FixedEntropy& StillEntropy() {
    static FixedEntropy entropy = [] {
        FixedEntropy e;
        e.hasCounter = false;
        return e;
    }();
    return entropy;
}

// A seeded source whose next byte is r: found by trying caller seeds in turn.
inline RandomSource SourceWithNextByte(std::uint8_t r) {
    RandomSource source(StillEntropy());
    for (std::uint32_t seed = 0;; ++seed) {
        source.SeedRandom(&seed, sizeof seed);
        RandomSource peek = source;
        if (peek.RandomByte() == r) return source;
    }
}

// True when source has drawn exactly n bytes more than its earlier copy.
// Copies share their entropy, so this needs a source without a counter.
inline bool DrewBytes(const RandomSource& source, RandomSource before, int n) {
    RandomSource after = source;
    for (int i = 0; i < n; ++i) before.RandomByte();
    for (int i = 0; i < 16; ++i) {
        if (before.RandomByte() != after.RandomByte()) return false;
    }
    return true;
}

// All rock except the given cells.
inline std::unique_ptr<MazeGrid> RockGridWithOpen(std::initializer_list<CellIndex> open) {
    auto grid = std::make_unique<MazeGrid>();
    grid->cells.fill(CELL_WALL);
    for (CellIndex c : open) (*grid)[c] = 0;
    return grid;
}

inline constexpr CellIndex C(int x, int y) { return MakeCell(x, y); }

// Draws a hand-made position into the grid from rows of text, the first row's
// first character at topLeft: '#' is rock, any other character open, and a
// space leaves its cell as it was. Flags other than the wall are kept. Returns
// the cell of each letter, as in {"#.#", ".P.", "#A#"}.
inline std::map<char, CellIndex> DrawGrid(MazeGrid& grid, CellIndex topLeft,
                                          std::initializer_list<std::string_view> rows) {
    std::map<char, CellIndex> named;
    int y = topLeft >> 8;
    for (const std::string_view row : rows) {
        int x = topLeft & 0xFF;
        for (const char c : row) {
            const CellIndex cell = MakeCell(x++, y);
            if (c == '#') grid[cell] |= CELL_WALL;
            if (c != '#' && c != ' ') grid[cell] &= static_cast<std::uint8_t>(~CELL_WALL);
            if (std::isalpha(static_cast<unsigned char>(c))) named[c] = cell;
        }
        ++y;
    }
    return named;
}

// A stage whose maze is complete (S on the first play tick), with every
// alien shut in a pen of rock far from the start, where it cannot move.
struct PlayFixture : EngineFixture {
    static constexpr CellIndex PEN = MakeCell(201, 201);

    PlayFixture() {
        SkipTitle();
        engine->OnKeyDown('S');
        Ticks(1);
        for (NeighbourFn step : DIRECTION_ORDER) Grid()[step(PEN)] |= CELL_WALL;
        for (int i = 0; i < ALIEN_COUNT; ++i) PlaceAlien(i, PEN, PEN);
    }
    void PlaceAlien(int i, CellIndex pos, CellIndex prev) {
        MoveAlien(Play(), Grid(), i, pos);
        Play().m_aliens[i].prev = prev;
    }
    void PlacePlayer(CellIndex pos, CellIndex prev) {
        MovePlayer(Play(), Grid(), pos);
        Play().m_playerPrev = prev;
    }
    // An open neighbour of the start cell, and the room beyond it.
    CellIndex OpenLinkFromStart(NeighbourFn* direction = nullptr) {
        for (NeighbourFn step : DIRECTION_ORDER) {
            if (Grid().IsOpen(step(START_CELL))) {
                if (direction) *direction = step;
                return step(START_CELL);
            }
        }
        return NO_MOVE;
    }
    void Press(std::uint32_t key, HeldModifiers held = {}) {
        engine->OnKeyDown(key, held);
        Ticks(1);
    }
};

}  // namespace kelmora::testing
