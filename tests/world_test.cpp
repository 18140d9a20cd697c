// Cell arithmetic on the torus and the routines that move the player's and aliens' marks.
#include <gtest/gtest.h>

#include "game/play_state.h"
#include "test_support.h"

namespace kelmora {
namespace {

using testing::C;

// A cell holds y in its high byte and x in its low one, so each step must wrap inside one byte.
// Right from C(255, 18), 0x12FF, is C(0, 18), 0x1200; a plain increment would carry into y and
// give 0x1300.
TEST(CellArithmetic, NeighboursWrapWithinTheirOwnByte) {
    struct Case {
        NeighbourFn step;
        CellIndex from, to;
    };
    const Case cases[] = {
        {CellRight, C(255, 18), C(0, 18)},   {CellLeft, C(0, 18), C(255, 18)},
        {CellUp, C(52, 0), C(52, 255)},      {CellDown, C(52, 255), C(52, 0)},
        {CellRight, C(255, 255), C(0, 255)}, {CellDown, C(255, 255), C(255, 0)},
        {CellUp, C(7, 9), C(7, 8)},          {CellLeft, C(7, 9), C(6, 9)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.step(c.from), c.to) << std::hex << c.from;
}

TEST(CellArithmetic, OppositeCellIsHalfATorusAwayOnEvenCoordinates) {
    EXPECT_EQ(OppositeCell(0x0000), 0x8080);
    // 3 + 128 = 131, rounded down to the even 130; 200 + 128 = 328 wraps to 72.
    EXPECT_EQ(OppositeCell(C(3, 200)), C(130, 72));
    EXPECT_EQ(OppositeCell(C(128, 127)), C(0, 254));  // no carry from x into y
    for (int c = 0; c < GRID_CELLS; ++c) {
        const auto cell = static_cast<CellIndex>(c);
        ASSERT_TRUE(IsRoomCell(OppositeCell(cell)));
        // Only room cells come back to themselves, since rounding drops an odd coordinate's low
        // bit: C(3, 200) goes to C(130, 72) and returns as C(2, 200).
        if (IsRoomCell(cell)) {
            ASSERT_EQ(OppositeCell(OppositeCell(cell)), cell);
        }
    }
}

// Two even coordinates make a room, one odd a link, two odd a pillar.
TEST(CellArithmetic, LatticeKindsByParity) {
    EXPECT_TRUE(IsRoomCell(C(0, 0)));
    EXPECT_TRUE(IsLinkCell(C(255, 10)));
    EXPECT_TRUE(IsLinkCell(C(4, 7)));
    EXPECT_TRUE(IsPillarCell(C(255, 255)));
}

struct MarksFixture : ::testing::Test {
    // With rock everywhere, the exact comparisons below also show that moving a mark leaves the
    // wall flag alone.
    std::unique_ptr<MazeGrid> grid = testing::RockGridWithOpen({});
    PlayState play;
};

TEST_F(MarksFixture, MovePlayerCarriesTheMarkAndThePreviousCell) {
    (*grid)[START_CELL] |= CELL_PLAYER;
    MovePlayer(play, *grid, C(1, 0));
    EXPECT_EQ(play.m_playerPrev, START_CELL);
    EXPECT_EQ(play.m_playerPos, C(1, 0));
    EXPECT_EQ((*grid)[START_CELL], CELL_WALL);
    EXPECT_EQ((*grid)[C(1, 0)], CELL_WALL | CELL_PLAYER);
}

// Aliens on one cell share a single flag, so the first to leave clears it although alien 7 still
// stands there.
TEST_F(MarksFixture, AlienLeavingASharedCellTakesTheMarkWithIt) {
    const CellIndex shared = C(20, 20);
    play.m_aliens[3] = {shared, shared};
    play.m_aliens[7] = {shared, shared};
    (*grid)[shared] |= CELL_ALIEN;
    MoveAlien(play, *grid, 3, C(21, 20));
    EXPECT_FALSE((*grid)[shared] & CELL_ALIEN);
    EXPECT_TRUE((*grid)[C(21, 20)] & CELL_ALIEN);
    EXPECT_EQ(play.m_aliens[3].prev, shared);

    // Old and new cell are the same here, so the mark must be set after the old one is cleared, or
    // it would be lost.
    MoveAlien(play, *grid, 7, shared);  // a step that stays keeps its mark
    EXPECT_TRUE((*grid)[shared] & CELL_ALIEN);
}

TEST_F(MarksFixture, RespawnSendsTheAlienOppositeAndMarkAllRestoresMarks) {
    play.m_aliens[0] = {C(3, 201), C(3, 200)};
    (*grid)[C(3, 201)] |= CELL_ALIEN;
    RespawnAlien(play, *grid, 0);
    EXPECT_EQ(play.m_aliens[0].pos, C(130, 72));
    EXPECT_EQ(play.m_aliens[0].prev, C(130, 72));
    EXPECT_EQ((*grid)[C(3, 201)], CELL_WALL);
    EXPECT_EQ((*grid)[C(130, 72)], CELL_WALL | CELL_ALIEN);  // may land in rock

    (*grid)[C(130, 72)] = CELL_WALL;
    // The mark was wiped by hand, so it can only be restored from the alien's stored position.
    MarkAllAliens(play, *grid);
    EXPECT_TRUE((*grid)[C(130, 72)] & CELL_ALIEN);
}

}  // namespace
}  // namespace kelmora
