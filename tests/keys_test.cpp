// Key capture and what each accepted key does when a tick applies it.
#include <gtest/gtest.h>

#include <vector>

#include "headless/test_keys.h"
#include "test_support.h"
#include "world/keys.h"

namespace kelmora {
namespace {

using testing::C;
using testing::DrawGrid;
using testing::PlayFixture;

// Presses keys on a running engine and checks the state left by the ticks that follow. A key press
// only stores the key and its modifiers as pending; the next play tick applies them. Tests that
// need several presses between two ticks therefore call OnKeyDown directly and tick afterwards,
// while the others use Press and look at the result at once. The groups cover capture, digit
// chords, movement modes and commands.
TEST(KeyCapture, KeepsOnlyTheLastAcceptedKey) {
    testing::EngineFixture f;
    f.engine->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(f.Play().m_pendingKey, VK_RIGHT);
    for (std::uint32_t ignored : IGNORED_KEYS) {
        f.engine->OnKeyDown(ignored);
        EXPECT_EQ(f.Play().m_pendingKey, VK_RIGHT) << ignored;
    }
    f.engine->OnKeyDown(VK_SPACE);
    EXPECT_EQ(f.Play().m_pendingKey, VK_SPACE);
}

TEST(KeyCapture, AcceptsExactlyTheTwentyTwoKeys) {
    int accepted = 0;
    // The scan runs past 0xFF on purpose: a lookup that cut the code down to one byte would find
    // each key twice and count 44.
    for (std::uint32_t vk = 0; vk < 0x200; ++vk) accepted += FindKeyBinding(vk) != nullptr;
    EXPECT_EQ(accepted, 22);
    // These include both ends of the arrow range, 0x25 to 0x28, and of the digit range, 0x31 to
    // 0x39.
    for (std::uint32_t vk : {0x1Bu, 0x20u, 0x25u, 0x28u, 0x31u, 0x39u, 0x41u, 0x46u, 0x4Eu, 0x52u,
                             0x53u, 0x56u, 0x57u}) {
        EXPECT_NE(FindKeyBinding(vk), nullptr) << vk;
    }
}

constexpr HeldModifiers NONE{};
constexpr HeldModifiers SHIFT{.shift = true};
constexpr HeldModifiers CTRL{.ctrl = true};
constexpr HeldModifiers CTRL_SHIFT{.shift = true, .ctrl = true};

// Ctrl multiplies the digit by 100 ms, Shift by 10 and both together by 1, so 5 gives 500, 50 or
// 5. A bare 1, 2 or 3 sets the zoom and leaves the period at 20; a bare 7 changes neither. Chords
// leave the zoom alone.
TEST(DigitKeys, ShiftAndCtrlSetTheTickPeriod) {
    struct Case {
        std::uint32_t digit;
        HeldModifiers held;
        int periodMs;
        int zoom;
    };
    const Case cases[] = {
        {'5', CTRL, 500, 1},     {'5', SHIFT, 50, 1}, {'5', CTRL_SHIFT, 5, 1}, {'1', CTRL, 100, 1},
        {'9', CTRL_SHIFT, 9, 1}, {'2', SHIFT, 20, 1}, {'2', NONE, 20, 2},      {'3', NONE, 20, 3},
        {'1', NONE, 20, 1},      {'7', NONE, 20, 1},
    };
    for (const Case& c : cases) {
        PlayFixture f;
        const CellIndex before = f.Play().m_playerPos;
        f.Press(c.digit, c.held);
        EXPECT_EQ(f.host.periodMs, c.periodMs) << char(c.digit) << c.held.shift << c.held.ctrl;
        EXPECT_EQ(f.Play().m_zoom, c.zoom) << char(c.digit);
        EXPECT_TRUE(f.host.timerRunning);
        EXPECT_EQ(f.Play().m_playerPos, before);
    }
}

// A chord counts with the modifiers held as its key went down, however soon they are
// released; a later accepted key replaces key and modifiers together, an ignored key
// changes neither.
TEST(DigitKeys, ChordsAreReadAsPressed) {
    struct Press {
        std::uint32_t key;
        HeldModifiers held;
    };
    struct Case {
        const char* what;
        int startPeriodDigit;        // Ctrl+digit applied first; 0 for the default period
        std::vector<Press> presses;  // all between the same two ticks
        int periodMs;
        int zoom;
    };
    // Each row would give another result if key and modifiers were stored apart. In the last one,
    // Ctrl+6 is replaced by space and then by a bare 3: a leftover Ctrl would give 300 ms instead
    // of zoom 3.
    const Case cases[] = {
        {"quick Ctrl+9", 0, {{'9', CTRL}}, 900, 1},
        {"quick Ctrl+2 at 900 ms", 9, {{'2', CTRL}}, 200, 1},
        {"quick Shift+5 at 900 ms", 9, {{'5', SHIFT}}, 50, 1},
        {"bare 2 after a chord", 0, {{'5', CTRL}, {'2', NONE}}, 20, 2},
        {"chord after a bare digit", 0, {{'2', NONE}, {'4', CTRL_SHIFT}}, 4, 1},
        {"ignored keys keep the chord",
         0,
         {{'7', SHIFT}, {'0', NONE}, {'B', CTRL}, {0x65, NONE}},
         70,
         1},
        {"ignored Shift+0 keeps a bare digit", 0, {{'3', NONE}, {'0', SHIFT}}, 20, 3},
        {"modifiers go with a replaced key",
         0,
         {{'6', CTRL}, {VK_SPACE, NONE}, {'3', NONE}},
         20,
         3},
    };
    for (const Case& c : cases) {
        PlayFixture f;
        // This press is applied by a tick of its own, so the 900 ms period is in force before the
        // presses under test.
        if (c.startPeriodDigit != 0)
            f.Press('0' + static_cast<std::uint32_t>(c.startPeriodDigit), CTRL);
        for (const Press& p : c.presses) f.engine->OnKeyDown(p.key, p.held);
        f.Ticks(1);
        EXPECT_EQ(f.host.periodMs, c.periodMs) << c.what;
        EXPECT_EQ(f.Play().m_zoom, c.zoom) << c.what;
    }
}

// The title leaves a pending key untouched, and the first play tick applies it. Ctrl+3 must then
// give 300 ms; had the modifier been lost, the zoom would be 3 instead.
TEST(DigitKeys, AChordPressedDuringTheTitleIsAppliedWithItsModifiers) {
    testing::EngineFixture f;
    f.Ticks(3);
    f.engine->OnKeyDown('3', CTRL);
    // With the 3 ticks above this makes FIRST_PLAY_TICK - 1, so the single tick below is the first
    // one of play.
    f.Ticks(FIRST_PLAY_TICK - 1 - 3);  // the rest of the title
    EXPECT_EQ(f.host.periodMs, DEFAULT_TICK_PERIOD_MS);
    f.Ticks(1);
    EXPECT_EQ(f.host.periodMs, 300);
    EXPECT_EQ(f.Play().m_zoom, 1);
}

TEST(ModeKeys, ArrowStepsAndSwitchesToCorridorMode) {
    PlayFixture f;
    NeighbourFn direction = CellUp;
    // Which ways are open from the start depends on the maze, so the fixture picks one and reports
    // its direction for the arrow.
    const CellIndex link = f.OpenLinkFromStart(&direction);
    f.Press(ArrowFor(direction));
    EXPECT_EQ(f.Play().m_playerPos, link);
    EXPECT_EQ(f.Play().m_playerPrev, START_CELL);
    EXPECT_EQ(f.Play().m_mode, MODE_CORRIDOR);
    f.Ticks(1);  // a link is a corridor: on to the room beyond
    EXPECT_EQ(f.Play().m_playerPos, direction(link));
}

// P stands at (2, 2) with rock at (3, 2). The blocked step leaves the player in place, yet the
// mode still changes.
TEST(ModeKeys, ArrowIntoRockOnlySwitchesMode) {
    PlayFixture f;
    const auto at = DrawGrid(f.Grid(), C(2, 2), {"P#"});
    f.PlacePlayer(at.at('P'), at.at('P'));
    f.Press(VK_RIGHT);
    EXPECT_EQ(f.Play().m_playerPos, at.at('P'));
    EXPECT_EQ(f.Play().m_mode, MODE_CORRIDOR);
}

// Only the row may wrap. The row is the high byte of a cell index, so going up from 0x0004 gives
// 0xFF04, still in column 4.
TEST(ModeKeys, UpFromRowZeroWrapsToRow255) {
    PlayFixture f;
    const auto at = DrawGrid(f.Grid(), C(4, 255), {"u", "P"});  // rows 255 and 0
    f.PlacePlayer(at.at('P'), at.at('P'));
    f.Press(VK_UP);
    EXPECT_EQ(f.Play().m_playerPos, C(4, 255));
}

// Had the arrow been applied as well, the player could have left the start cell.
TEST(ModeKeys, OnlyTheLastKeyBeforeATickApplies) {
    PlayFixture f;
    f.engine->OnKeyDown(VK_RIGHT);
    f.engine->OnKeyDown(VK_SPACE);  // manual mode: the automatic step is none
    f.Ticks(1);
    EXPECT_EQ(f.Play().m_playerPos, START_CELL);
    EXPECT_EQ(f.Play().m_mode, MODE_MANUAL);
}

// F changes the mode and takes its first step within the same tick. R stops the walk, which three
// further ticks confirm.
TEST(ModeKeys, ModeKeysStepInTheNewModeAtOnce) {
    PlayFixture f;
    f.Press('F');
    EXPECT_EQ(f.Play().m_mode, MODE_RANDOM);
    EXPECT_NE(f.Play().m_playerPos, START_CELL);  // the start cell always has a way out
    f.Press('R');
    EXPECT_EQ(f.Play().m_mode, MODE_MANUAL);
    const CellIndex stopped = f.Play().m_playerPos;
    f.Ticks(3);
    EXPECT_EQ(f.Play().m_playerPos, stopped);
    f.Press('N');
    EXPECT_EQ(f.Play().m_mode, MODE_CORRIDOR);
}

TEST(ModeKeys, WStartsTheMemoryWalkEmpty) {
    PlayFixture f;
    f.Press('W');
    EXPECT_EQ(f.Play().m_mode, MODE_MEMORY);
    for (int i = 0; i < 300 && f.engine->Memory().depth < 2; ++i) f.Ticks(1);
    // A depth of at least 2 is needed first: from a depth of 1, the check below would pass even if
    // W cleared nothing.
    ASSERT_GE(f.engine->Memory().depth, 2);
    f.Press('W');  // cleared, then at most the one junction it stands on
    EXPECT_LE(f.engine->Memory().depth, 1);
}

TEST(CommandKeys, NeverMoveThePlayer) {
    for (std::uint32_t key : {VK_ESCAPE, std::uint32_t{'4'}, std::uint32_t{'A'}, std::uint32_t{'S'},
                              std::uint32_t{'V'}}) {
        PlayFixture f;
        f.host.answerWithOk = false;
        // Random mode would step on an ordinary tick, so a player who stays put shows that the
        // tick applying a command key takes no walk step.
        f.Press('F');
        const CellIndex here = f.Play().m_playerPos;
        f.Press(key);
        EXPECT_EQ(f.Play().m_playerPos, here) << char(key);
        EXPECT_EQ(f.Play().m_mode, MODE_RANDOM);
    }
}

TEST(CommandKeys, AAndVOpenTheirDialogs) {
    PlayFixture f;
    f.Press('A');
    f.Press('V');
    f.Press('V');
    EXPECT_EQ(f.host.authorDialogs, 1u);
    EXPECT_EQ(f.host.versionDialogs, 2u);
}

// The cycle recorded is the play tick that applies S: 10 ticks and then one more give 11, and 5
// and one more after that give 17. One tick is enough to finish the whole maze.
TEST(CommandKeys, SCompletesTheMazeAndRecordsTheCycle) {
    testing::EngineFixture f;
    f.SkipTitle();
    f.Ticks(10);
    f.engine->OnKeyDown('S');
    f.Ticks(1);
    EXPECT_TRUE(f.engine->Builder().IsComplete());
    EXPECT_EQ(f.Play().m_skippedCycles, 11);
    f.Ticks(5);
    f.engine->OnKeyDown('S');  // already complete: still records the cycle
    f.Ticks(1);
    EXPECT_EQ(f.Play().m_skippedCycles, 17);
}

}  // namespace
}  // namespace kelmora
