// The tick: title phase, hits, the player's turn, the builder's steps, end of stage and the busy
// flag.
#include <gtest/gtest.h>

#include "test_support.h"
#include "world/keys.h"

namespace kelmora {
namespace {

using testing::C;
using testing::DrawGrid;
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
    // Six builder steps, each one room and its link: no walk of six steps can
    // trap itself, so none of them needs a dead-end jump.
    int open = 0;
    for (int c = 0; c < GRID_CELLS; ++c) open += f.Grid().IsOpen(static_cast<CellIndex>(c));
    EXPECT_EQ(open, 1 + 2 * 6);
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

// How a stage ends, by what the tick brought and how the result dialog closed:
// what the dialog shows, whether a new stage starts, and the hit points after.
// Only a dismissed give-up lets the stage go on; running out of hit points always
// restores them, and the goal beats exhaustion in the same tick.
TEST(EndOfStage, DecisionTable) {
    enum Ending { Goal, GoalWithLastHit, LastHit, LastHitByTwo, GiveUp, GiveUpWithLastHit };
    struct Case {
        const char* what;
        Ending ending;
        bool ok;
        StageOutcome outcome;
        std::int32_t hpShown;
        bool newStage;
        std::int32_t hpAfter;
    };
    constexpr std::int32_t HP = 5;  // before the tick, unless the tick takes the last one
    constexpr std::int32_t FULL = START_HIT_POINTS;
    const Case cases[] = {
        {"goal, OK", Goal, true, OUTCOME_GOAL, HP, true, FULL},
        {"goal, dismissed", Goal, false, OUTCOME_GOAL, HP, true, FULL},
        {"goal as the last point goes", GoalWithLastHit, true, OUTCOME_GOAL, 0, true, FULL},
        {"exhausted, OK", LastHit, true, OUTCOME_EXHAUSTED, 0, true, FULL},
        {"exhausted, dismissed", LastHit, false, OUTCOME_EXHAUSTED, 0, true, FULL},
        {"two aliens take the last point", LastHitByTwo, true, OUTCOME_EXHAUSTED, 0, true, FULL},
        {"gave up, OK", GiveUp, true, OUTCOME_GAVE_UP, HP, true, FULL},
        {"gave up, dismissed", GiveUp, false, OUTCOME_GAVE_UP, HP, false, HP},
        {"gave up as the last point goes, OK", GiveUpWithLastHit, true, OUTCOME_EXHAUSTED, 0, true,
         FULL},
        {"gave up as the last point goes, dismissed", GiveUpWithLastHit, false, OUTCOME_EXHAUSTED,
         0, false, FULL},
    };
    for (const Case& c : cases) {
        PlayFixture f;
        f.host.answerWithOk = c.ok;
        const bool lastHit = c.ending == GoalWithLastHit || c.ending == LastHit ||
                             c.ending == LastHitByTwo || c.ending == GiveUpWithLastHit;
        f.Play().m_hitPoints = lastHit ? 1 : HP;
        std::uint32_t key = 0;
        if (c.ending == Goal || c.ending == GoalWithLastHit) {
            const auto at = DrawGrid(f.Grid(), CellLeft(GOAL_CELL), {"PG"});
            f.PlacePlayer(at.at('P'), at.at('P'));
            key = VK_RIGHT;
        }
        if (c.ending == GiveUp || c.ending == GiveUpWithLastHit) key = VK_ESCAPE;
        if (lastHit) f.PlaceAlien(0, f.Play().m_playerPos, f.Play().m_playerPos);
        if (c.ending == LastHitByTwo) f.PlaceAlien(1, START_CELL, START_CELL);
        const MazeGrid before = f.Grid();
        const PlayState play = f.Play();

        f.Press(key);
        EXPECT_EQ(f.host.resultDialogs, 1u) << c.what;
        EXPECT_EQ(f.host.lastReport.outcome, c.outcome) << c.what;
        EXPECT_EQ(f.host.lastReport.currentHp, c.hpShown) << c.what;
        EXPECT_EQ(f.host.lastReport.elapsed, play.m_elapsedCycles + 1) << c.what;
        EXPECT_EQ(f.host.lastReport.nextStageAliens, ALIEN_COUNT) << c.what;
        EXPECT_EQ(f.engine->StageCount(), c.newStage ? 2u : 1u) << c.what;
        EXPECT_EQ(f.Play().m_hitPoints, c.hpAfter) << c.what;
        if (!c.newStage) {  // the same stage goes on, one tick further
            EXPECT_EQ(f.Play().m_playerPos, play.m_playerPos) << c.what;
            EXPECT_EQ(f.Play().m_elapsedCycles, play.m_elapsedCycles + 1) << c.what;
            if (!lastHit) {  // nothing else moved: the maze is complete, the aliens penned
                EXPECT_EQ(f.Grid().cells, before.cells) << c.what;
            }
        }
    }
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
    const auto at = DrawGrid(f.Grid(), C(9, 9), {"#.#", "pJ.", "#.#"});
    f.PlacePlayer(at.at('J'), at.at('p'));
    f.Press('N');
    f.Ticks(2);
    EXPECT_EQ(f.Play().m_playerPos, at.at('J'));
    EXPECT_EQ(f.Play().m_playerPrev, at.at('p'));
    EXPECT_EQ(f.Play().m_mode, MODE_CORRIDOR);
}

// Standing still is no move: in manual mode the automatic step is the player's own
// cell, and "moving" there would forget the cell it came from, so that the next
// corridor run would take the way back for a way on.
TEST(PlayerTurn, StandingStillKeepsThePreviousCell) {
    PlayFixture f;
    const auto at = DrawGrid(f.Grid(), C(20, 20), {"#######", "..pPn..", "#######"});
    f.PlacePlayer(at.at('P'), at.at('p'));
    f.Press('R');
    EXPECT_EQ(f.Play().m_playerPrev, at.at('p'));
    f.Press('N');
    EXPECT_EQ(f.Play().m_playerPos, at.at('n'));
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
