// The tick: title phase, hits, the player's turn, the builder's steps, end of stage and the busy flag.
#include <gtest/gtest.h>

#include "game/keys.h"
#include "test_support.h"

namespace kelmora {
namespace {

using testing::C;
using testing::EngineFixture;
using testing::PlayFixture;

TEST(TitlePhase, FirstThirtyNineTicksOnlyRepaintTheTitle) {
    EngineFixture f;
    const MazeGrid opening = f.Grid();
    f.engine->OnKeyDown('F');
    f.engine->OnKeyDown(VK_RIGHT);
    f.SkipTitle();
    EXPECT_EQ(f.host.titleRepaints, 39u);
    EXPECT_EQ(f.host.viewRepaints, 0u);
    EXPECT_TRUE(f.host.titleExists);
    EXPECT_EQ(f.Grid().cells, opening.cells);
    EXPECT_EQ(f.Play().m_elapsedCycles, 0);
    EXPECT_EQ(f.Play().m_pendingKey, VK_RIGHT);
}

TEST(TitlePhase, TickFortyRemovesTheTitleAndPlays) {
    EngineFixture f;
    f.engine->OnKeyDown(VK_RIGHT);
    f.SkipTitle();
    f.Ticks(1);
    EXPECT_FALSE(f.host.titleExists);
    EXPECT_EQ(f.host.viewRepaints, 1u);
    EXPECT_EQ(f.Play().m_elapsedCycles, 1);
    EXPECT_EQ(f.Play().m_pendingKey, 0u);
    EXPECT_EQ(f.Play().m_mode, MODE_CORRIDOR);  // the key applied, toward rock
    EXPECT_EQ(f.Play().m_playerPos, START_CELL);
    int open = 0;
    for (int c = 0; c < GRID_CELLS; ++c) open += f.Grid().IsOpen(static_cast<CellIndex>(c));
    EXPECT_GE(open, 1 + 2 * CARVE_STEPS_PER_TICK);
}

TEST(TitlePhase, TickCountStopsAtTheFirstPlayTick) {
    EngineFixture f;
    f.Ticks(500);
    EXPECT_EQ(f.Play().m_tickCount, FIRST_PLAY_TICK);
    f.engine->NewStage();
    EXPECT_EQ(f.Play().m_tickCount, FIRST_PLAY_TICK);
}

TEST(Hits, AlienOnThePlayerHitsWithoutMoving) {
    PlayFixture f;
    f.PlaceAlien(4, START_CELL, START_CELL);
    f.Ticks(1);
    EXPECT_EQ(f.Play().m_hitPoints, START_HIT_POINTS - 1);
    EXPECT_EQ(f.Play().m_aliens[4].pos, GOAL_CELL);  // opposite the player's cell
    EXPECT_EQ(f.Play().m_aliens[4].prev, GOAL_CELL);
    EXPECT_TRUE(f.Grid()[PlayFixture::PEN] & CELL_ALIEN);  // every alien re-marked
}

TEST(Hits, AlienSteppingOntoThePlayerHitsInTheSameTick) {
    PlayFixture f;
    NeighbourFn direction = CellUp;
    const CellIndex link = f.OpenLinkFromStart(&direction);
    const CellIndex room = direction(link);
    f.PlaceAlien(0, link, room);  // its only way on is the player's cell
    f.Ticks(1);
    EXPECT_EQ(f.Play().m_hitPoints, START_HIT_POINTS - 1);
    EXPECT_EQ(f.Play().m_aliens[0].pos, GOAL_CELL);
}

TEST(Hits, TwoAliensCostTwoPointsAndTheLastPointEndsTheStage) {
    PlayFixture f;
    f.Play().m_hitPoints = 1;
    f.PlaceAlien(0, START_CELL, START_CELL);
    f.PlaceAlien(1, START_CELL, START_CELL);
    f.Ticks(1);
    EXPECT_EQ(f.host.resultDialogs, 1u);
    EXPECT_EQ(f.host.lastReport.outcome, OUTCOME_EXHAUSTED);
    EXPECT_EQ(f.host.lastReport.currentHp, 0);
    EXPECT_EQ(f.host.lastReport.nextStageAliens, ALIEN_COUNT);
    EXPECT_EQ(f.engine->StageCount(), 2u);
    EXPECT_EQ(f.Play().m_hitPoints, START_HIT_POINTS);
}

TEST(Hits, WalkingIntoAnAlienHurtsOnlyOnTheNextTick) {
    PlayFixture f;
    NeighbourFn direction = CellUp;
    const CellIndex link = f.OpenLinkFromStart(&direction);
    const CellIndex room = direction(link);
    for (NeighbourFn step : DIRECTION_ORDER) {
        if (step(room) != link) f.Grid()[step(room)] |= CELL_WALL;
    }
    f.PlaceAlien(0, room, room);  // its one way on is the link next to the player
    f.Press(ArrowFor(direction));
    ASSERT_EQ(f.Play().m_aliens[0].pos, link);
    ASSERT_EQ(f.Play().m_playerPos, link);
    EXPECT_EQ(f.Play().m_hitPoints, START_HIT_POINTS);
    EXPECT_FALSE(f.Grid()[link] & CELL_ALIEN);  // the mark is cleared from the player's cell
    f.Ticks(1);
    EXPECT_EQ(f.Play().m_hitPoints, START_HIT_POINTS - 1);
    EXPECT_EQ(f.Play().m_aliens[0].pos, OppositeCell(link));
}

TEST(EndOfStage, GoalBeatsExhaustionAndShowsZeroHitPoints) {
    PlayFixture f;
    f.PlacePlayer(CellLeft(GOAL_CELL), CellLeft(GOAL_CELL));
    f.Grid()[CellLeft(GOAL_CELL)] &= static_cast<std::uint8_t>(~CELL_WALL);
    f.Grid()[GOAL_CELL] &= static_cast<std::uint8_t>(~CELL_WALL);
    f.Play().m_hitPoints = 1;
    f.PlaceAlien(0, CellLeft(GOAL_CELL), CellLeft(GOAL_CELL));
    f.Press(VK_RIGHT);
    EXPECT_EQ(f.host.lastReport.outcome, OUTCOME_GOAL);
    EXPECT_EQ(f.host.lastReport.currentHp, 0);
    EXPECT_EQ(f.engine->StageCount(), 2u);
    EXPECT_EQ(f.Play().m_hitPoints, START_HIT_POINTS);
}

TEST(EndOfStage, GivingUpStartsANewStageOnlyWhenConfirmed) {
    struct Case {
        bool ok;
        std::uint64_t stages;
    };
    for (const Case c : {Case{true, 2}, Case{false, 1}}) {
        PlayFixture f;
        f.host.answerWithOk = c.ok;
        f.Ticks(3);
        const MazeGrid before = f.Grid();
        const PlayState play = f.Play();
        f.Press(VK_ESCAPE);
        EXPECT_EQ(f.host.lastReport.outcome, OUTCOME_GAVE_UP);
        EXPECT_EQ(f.host.lastReport.elapsed, play.m_elapsedCycles + 1);
        EXPECT_EQ(f.engine->StageCount(), c.stages);
        if (!c.ok) {  // the same stage goes on untouched
            EXPECT_EQ(f.Grid().cells, before.cells);
            EXPECT_EQ(f.Play().m_playerPos, play.m_playerPos);
            EXPECT_EQ(f.Play().m_hitPoints, play.m_hitPoints);
            EXPECT_EQ(f.Play().m_elapsedCycles, play.m_elapsedCycles + 1);
        }
    }
}

TEST(EndOfStage, DismissedGiveUpWithExhaustionContinuesWithFullHitPoints) {
    PlayFixture f;
    f.host.answerWithOk = false;
    f.Play().m_hitPoints = 1;
    f.PlaceAlien(0, START_CELL, START_CELL);
    f.Press(VK_ESCAPE);
    EXPECT_EQ(f.host.lastReport.outcome, OUTCOME_EXHAUSTED);
    EXPECT_EQ(f.engine->StageCount(), 1u);
    EXPECT_EQ(f.Play().m_hitPoints, START_HIT_POINTS);
}

TEST(EndOfStage, ExhaustionStartsANewStageEvenWhenDismissed) {
    PlayFixture f;
    f.host.answerWithOk = false;
    f.Play().m_hitPoints = 1;
    f.PlaceAlien(0, START_CELL, START_CELL);
    f.Ticks(1);
    EXPECT_EQ(f.engine->StageCount(), 2u);
}

TEST(EndOfStage, SkippedCyclesReportWhenSWasPressed) {
    PlayFixture f;  // S applied on the first play tick
    f.host.answerWithOk = true;
    f.Press(VK_ESCAPE);
    EXPECT_EQ(f.host.lastReport.skipped, 1);
    f.SkipTitle();
    f.Press(VK_ESCAPE);
    EXPECT_EQ(f.host.lastReport.skipped, 0);
}

TEST(CorridorMode, StandsAtAJunctionKeepingTheMode) {
    PlayFixture f;
    const CellIndex j = C(10, 10);
    f.PlacePlayer(j, C(9, 10));
    for (NeighbourFn step : DIRECTION_ORDER) f.Grid()[step(j)] &= static_cast<std::uint8_t>(~CELL_WALL);
    f.Press('N');
    f.Ticks(2);
    EXPECT_EQ(f.Play().m_playerPos, j);
    EXPECT_EQ(f.Play().m_playerPrev, C(9, 10));
    EXPECT_EQ(f.Play().m_mode, MODE_CORRIDOR);
}

TEST(BusyFlag, TicksDuringAModalDialogDoNothing) {
    EngineFixture f;
    f.host.whileDialogOpen = [&f](const StageReport*) { f.host.DeliverNestedTicks(5); };
    f.Ticks(45);
    for (std::uint32_t key : {std::uint32_t{'A'}, std::uint32_t{'V'}, VK_ESCAPE}) {
        const std::int32_t elapsed = f.Play().m_elapsedCycles;
        f.Press(key);
        f.Ticks(1);
        EXPECT_FALSE(f.engine->TickBusy());
        if (key != VK_ESCAPE) {
            EXPECT_EQ(f.Play().m_elapsedCycles, elapsed + 1);
        }
    }
    EXPECT_EQ(f.host.nestedTicks, 15u);
    EXPECT_EQ(f.host.DialogProblem(), "");
    f.Ticks(1);  // play goes on afterwards
    EXPECT_EQ(f.Play().m_elapsedCycles, 1);
}

}  // namespace
}  // namespace kelmora
