// Stage set-up: the opening grid, the play state and the timer.
#include <gtest/gtest.h>

#include "test_support.h"

namespace kelmora {
namespace {

using testing::EngineFixture;

TEST(NewStage, OpensWithRockPlayerGoalAndAliens) {
    EngineFixture f;
    const MazeGrid& grid = f.Grid();
    bool alienCell[GRID_CELLS] = {};
    for (const Alien& a : f.Play().m_aliens) {
        EXPECT_EQ(a.pos, a.prev);
        EXPECT_TRUE(IsRoomCell(a.pos));
        alienCell[a.pos] = true;
    }
    for (int c = 0; c < GRID_CELLS; ++c) {
        const auto cell = static_cast<CellIndex>(c);
        const std::uint8_t alien = alienCell[c] ? CELL_ALIEN : 0;
        std::uint8_t expected = static_cast<std::uint8_t>(CELL_WALL | alien);
        if (cell == START_CELL) expected = static_cast<std::uint8_t>(CELL_PLAYER | alien);
        if (cell == GOAL_CELL) expected = static_cast<std::uint8_t>(CELL_GOAL | CELL_WALL | alien);
        ASSERT_EQ(grid[cell], expected) << std::hex << c;
    }
    const PlayState& play = f.Play();
    EXPECT_EQ(play.m_playerPos, START_CELL);
    EXPECT_EQ(play.m_playerPrev, START_CELL);
    EXPECT_EQ(play.m_mode, MODE_MANUAL);
    EXPECT_EQ(play.m_hitPoints, START_HIT_POINTS);
    EXPECT_EQ(play.m_elapsedCycles, 0);
    EXPECT_EQ(play.m_pendingKey, 0u);
    EXPECT_TRUE(f.host.timerRunning);
    EXPECT_EQ(f.host.periodMs, DEFAULT_TICK_PERIOD_MS);
}

TEST(NewStage, ResetsPlayerPeriodMemoryAndCountersButKeepsZoomAndTickCount) {
    EngineFixture f;
    f.SkipTitle();
    f.engine->OnKeyDown('3');
    f.Ticks(1);
    f.engine->OnKeyDown('5', {.shift = true});
    f.Ticks(1);
    f.engine->OnKeyDown('W');
    f.Ticks(1);
    f.engine->OnKeyDown('S');
    f.Ticks(1);
    ASSERT_EQ(f.host.periodMs, 50);
    ASSERT_EQ(f.Play().m_skippedCycles, 4);
    f.engine->OnKeyDown('F');
    f.Ticks(20);
    ASSERT_NE(f.Play().m_playerPos, START_CELL);
    ASSERT_NE(f.Play().m_playerPrev, START_CELL);
    f.engine->OnKeyDown('N');
    f.engine->NewStage();
    const PlayState& play = f.Play();
    // The cell the player came from is the start too: a cell of the last stage kept there is
    // a way back that the corridor run and the other walks would never take in the new maze.
    EXPECT_EQ(play.m_playerPos, START_CELL);
    EXPECT_EQ(play.m_playerPrev, START_CELL);
    EXPECT_EQ(play.m_zoom, 3);
    EXPECT_EQ(play.m_tickCount, FIRST_PLAY_TICK);
    EXPECT_EQ(f.host.periodMs, DEFAULT_TICK_PERIOD_MS);
    EXPECT_EQ(play.m_skippedCycles, 0);
    EXPECT_EQ(play.m_pendingKey, 0u);
    EXPECT_EQ(play.m_mode, MODE_MANUAL);
    EXPECT_EQ(f.engine->Memory().depth, 0);
    EXPECT_FALSE(f.engine->Builder().IsComplete());
    EXPECT_EQ(f.engine->StageCount(), 2u);
}

TEST(NewStage, EveryStageDrawsAFreshStream) {
    EngineFixture f;
    Alien first[ALIEN_COUNT];
    std::copy(std::begin(f.Play().m_aliens), std::end(f.Play().m_aliens), first);
    f.engine->NewStage();  // the counter has moved on, so the seed differs
    int same = 0;
    for (int i = 0; i < ALIEN_COUNT; ++i) same += first[i].pos == f.Play().m_aliens[i].pos;
    EXPECT_LT(same, 3);
}

}  // namespace
}  // namespace kelmora
