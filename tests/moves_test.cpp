// The random-walk and corridor steps: candidates, draws and results on small hand-made grids.
#include <gtest/gtest.h>

#include "moves/steps.h"
#include "test_support.h"

namespace kelmora {
namespace {

using testing::C;
using testing::DrewBytes;
using testing::RockGridWithOpen;
using testing::SourceWithNextByte;

// Checks single steps on rock grids where only the named cells are open, mostly around one centre
// cell. CollectCandidates lists the open neighbours except the previous cell; passing the current
// cell as previous means not yet moved and excludes nothing. RandomStep spends one random byte
// when several candidates remain and none when the move is forced. CorridorStep takes no random
// source and moves only if exactly one candidate is left.
const CellIndex HERE = C(10, 10);
const CellIndex UP = C(10, 9), RIGHT = C(11, 10), DOWN = C(10, 11), LEFT = C(9, 10);

TEST(CollectCandidates, ListsOpenNeighboursButPreviousInDirectionOrder) {
    const auto grid = RockGridWithOpen({UP, RIGHT, DOWN, LEFT});
    const Candidates all = CollectCandidates(*grid, HERE, HERE);
    ASSERT_EQ(all.count, 4);
    EXPECT_EQ(all.cell[0], UP);
    EXPECT_EQ(all.cell[1], RIGHT);
    EXPECT_EQ(all.cell[2], DOWN);
    EXPECT_EQ(all.cell[3], LEFT);
    // LEFT comes last in the order, so leaving it out keeps the other three at their indexes.
    const Candidates butLeft = CollectCandidates(*grid, HERE, LEFT);
    ASSERT_EQ(butLeft.count, 3);
    EXPECT_EQ(butLeft.cell[2], DOWN);
}

// Player, alien and goal marks do not block a cell, and a wall stays closed whatever else is
// marked on it, so only UP and RIGHT qualify.
TEST(CollectCandidates, OnlyTheWallBitCounts) {
    auto grid = RockGridWithOpen({});
    (*grid)[UP] = CELL_PLAYER;
    (*grid)[RIGHT] = CELL_ALIEN | CELL_GOAL;
    (*grid)[DOWN] = CELL_WALL | CELL_PLAYER;
    (*grid)[LEFT] = CELL_WALL | CELL_GOAL;
    (*grid)[HERE] = CELL_WALL;  // standing in rock changes nothing
    const Candidates found = CollectCandidates(*grid, HERE, HERE);
    ASSERT_EQ(found.count, 2);
    EXPECT_EQ(found.cell[0], UP);
    EXPECT_EQ(found.cell[1], RIGHT);
}

// The bounds follow r * n / 256, rounded down. With four candidates, 63 gives 0 and 64 gives 1.
// With LEFT excluded n is 3: 85 * 3 = 255 gives 0, 86 * 3 = 258 gives 1, and 171 * 3 = 513 gives
// 2.
TEST(RandomStep, PicksTheCandidateTheByteSelects) {
    struct Case {
        CellIndex previous;
        std::uint8_t r;
        CellIndex expected;
    };
    const Case cases[] = {
        {HERE, 0, UP},     {HERE, 63, UP},    {HERE, 64, RIGHT},  {HERE, 127, RIGHT},
        {HERE, 128, DOWN}, {HERE, 191, DOWN}, {HERE, 192, LEFT},  {HERE, 255, LEFT},
        {LEFT, 85, UP},    {LEFT, 86, RIGHT}, {LEFT, 170, RIGHT}, {LEFT, 171, DOWN},
    };
    const auto grid = RockGridWithOpen({UP, RIGHT, DOWN, LEFT});
    for (const Case& c : cases) {
        RandomSource source = SourceWithNextByte(c.r);
        // Copied before the step, so that the bytes drawn can be counted against it.
        const RandomSource before = source;
        EXPECT_EQ(RandomStep(*grid, source, HERE, c.previous), c.expected) << int(c.r);
        EXPECT_TRUE(DrewBytes(source, before, 1));
    }
}

// A byte drawn for a forced move would shift every later choice from the same stream. With no
// candidate left the result equals previous, which turns back at a dead end and stays put when
// enclosed and not yet moved.
TEST(RandomStep, ForcedMovesDrawNothing) {
    struct Case {
        std::initializer_list<CellIndex> open;
        CellIndex previous, expected;
    };
    const Case cases[] = {
        {{UP}, UP, UP},    // dead end: turn back
        {{UP}, HERE, UP},  // one way, not yet moved
        {{}, HERE, HERE},  // nowhere to go
        {{UP, DOWN}, DOWN, UP},
    };
    for (const Case& c : cases) {
        const auto grid = RockGridWithOpen(c.open);
        RandomSource source = SourceWithNextByte(0);
        const RandomSource before = source;
        EXPECT_EQ(RandomStep(*grid, source, HERE, c.previous), c.expected);
        EXPECT_TRUE(DrewBytes(source, before, 0));
    }
}

// The candidates are up and left, so 127 picks the first and 128 the second. Going left from
// column 0 must not borrow from the row byte: the result is 0x00FF, not 0xFFFF.
TEST(RandomStep, WrapsAroundTheTorus) {
    const auto grid = RockGridWithOpen({C(0, 255), C(255, 0)});
    RandomSource low = SourceWithNextByte(127), high = SourceWithNextByte(128);
    EXPECT_EQ(RandomStep(*grid, low, START_CELL, START_CELL), 0xFF00);
    EXPECT_EQ(RandomStep(*grid, high, START_CELL, START_CELL), 0x00FF);
}

// Unlike RandomStep, a dead end does not turn back here: it gives NO_MOVE, just as a junction
// does.
TEST(CorridorStep, MovesOnlyWhenTheWayOnIsUnique) {
    struct Case {
        const char* what;
        CellIndex current, previous;
        std::initializer_list<CellIndex> open;
        CellIndex expected;
    };
    const Case cases[] = {
        {"straight", C(10, 11), C(10, 12), {C(10, 10), C(10, 12)}, C(10, 10)},
        {"bend", HERE, LEFT, {LEFT, DOWN}, DOWN},
        {"dead end", HERE, LEFT, {LEFT}, NO_MOVE},
        {"junction", HERE, LEFT, {LEFT, UP, RIGHT}, NO_MOVE},
        {"one way, not yet moved", HERE, HERE, {RIGHT}, RIGHT},
        {"two ways, not yet moved", HERE, HERE, {RIGHT, UP}, NO_MOVE},
        {"enclosed", HERE, HERE, {}, NO_MOVE},
        {"wrap", START_CELL, C(0, 1), {C(0, 1), C(255, 0)}, 0x00FF},
    };
    for (const Case& c : cases) {
        const auto grid = RockGridWithOpen(c.open);
        EXPECT_EQ(CorridorStep(*grid, c.current, c.previous), c.expected) << c.what;
    }
}

// NO_MOVE shares its type with real cells, so it has to be one that no step can return; the
// builder leaves pillars as rock.
TEST(CorridorStep, NoMoveIsAPillarAndSoRock) { EXPECT_TRUE(IsPillarCell(NO_MOVE)); }

}  // namespace
}  // namespace kelmora
