// The incremental maze builder: reset, the draw rules of a step, dead-end jumps, and the finished
// tree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "headless/headless_host.h"
#include "headless/reachability.h"
#include "maze/maze_builder.h"
#include "test_support.h"

namespace kelmora {
namespace {

using testing::C;
using testing::DrewBytes;

template <class List>
struct BuilderFixture {
    FixedEntropy entropy;
    std::unique_ptr<MazeGrid> grid = std::make_unique<MazeGrid>();
    std::unique_ptr<RandomSource> random;
    std::unique_ptr<BasicMazeBuilder<List>> builder;

    // No counter, so copies of the random source replay the same stream.
    explicit BuilderFixture(std::int64_t time) {
        entropy.time = time;
        entropy.hasCounter = false;
        random = std::make_unique<RandomSource>(entropy);
        builder = std::make_unique<BasicMazeBuilder<List>>(*grid, *random);
        builder->ResetMaze();
    }
    int BuildToCompletion() {
        int steps = 0;
        while (!builder->IsComplete()) {
            builder->CarveStep();
            ++steps;
        }
        return steps;
    }
};

using Builder = BuilderFixture<IndexedPendingList>;

TEST(MazeBuilder, ResetLeavesSolidRockButTheStart) {
    Builder f(1);
    f.builder->CarveStep();
    f.builder->ResetMaze();
    EXPECT_EQ((*f.grid)[START_CELL], 0x00);
    for (int c = 1; c < GRID_CELLS; ++c) ASSERT_EQ(f.grid->cells[c], CELL_WALL) << c;
    EXPECT_EQ(f.builder->Pending().Count(), 0u);
    EXPECT_EQ(f.builder->CurrentRoom(), START_CELL);
    EXPECT_FALSE(f.builder->IsComplete());
}

TEST(MazeBuilder, FirstStepChoosesAmongFourNeighboursByOneByte) {
    const CellIndex links[4] = {C(0, 255), C(1, 0), C(0, 1), C(255, 0)};
    const CellIndex rooms[4] = {C(0, 254), C(2, 0), C(0, 2), C(254, 0)};
    bool seen[4] = {};
    for (std::int64_t time = 0; time < 40; ++time) {
        Builder f(time);
        RandomSource before = *f.random;
        const std::uint8_t r = RandomSource(before).RandomByte();
        f.builder->CarveStep();
        const std::uint32_t chosen = IndexFromByte(r, 4);
        seen[chosen] = true;
        EXPECT_TRUE(DrewBytes(*f.random, before, 1));
        EXPECT_EQ(f.builder->CurrentRoom(), rooms[chosen]);
        EXPECT_EQ(CountOpenCells(*f.grid), 3);
        EXPECT_TRUE(f.grid->IsOpen(links[chosen]));
        ASSERT_EQ(f.builder->Pending().Count(), 3u);
        for (std::uint32_t k = 0; k < 4; ++k) {
            if (k == chosen) continue;
            bool listed = false;
            for (std::uint32_t s = 0; s < 3; ++s) listed |= f.builder->Pending().At(s) == links[k];
            EXPECT_TRUE(listed) << "link " << k;
        }
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

// Over a whole build, every step that does not start at a dead end draws one
// byte for two or more ways on and none for one, and opens the way the byte picks.
TEST(MazeBuilder, StepsDrawOneByteOnlyForARealChoice) {
    Builder f(99);
    int forced = 0, chosen = 0;
    while (!f.builder->IsComplete()) {
        const CellIndex room = f.builder->CurrentRoom();
        CellIndex ways[4];
        int n = 0;
        for (NeighbourFn step : DIRECTION_ORDER) {
            const CellIndex link = step(room);
            if (!f.grid->IsOpen(link) && !f.grid->IsOpen(step(link))) ways[n++] = step(link);
        }
        RandomSource before = *f.random;
        const std::uint8_t r = RandomSource(before).RandomByte();
        f.builder->CarveStep();
        if (n == 1) {
            ++forced;
            ASSERT_TRUE(DrewBytes(*f.random, before, 0));
            ASSERT_EQ(f.builder->CurrentRoom(), ways[0]);
        } else if (n >= 2) {
            ++chosen;
            ASSERT_TRUE(DrewBytes(*f.random, before, 1));
            ASSERT_EQ(f.builder->CurrentRoom(),
                      ways[IndexFromByte(r, static_cast<std::uint32_t>(n))]);
        }
    }
    EXPECT_GT(forced, 1000);
    EXPECT_GT(chosen, 1000);
}

TEST(MazeBuilder, FinishedMazeIsATreeOverEveryRoom) {
    for (std::int64_t time : {0, 1, 2, 1700000000}) {
        Builder f(time);
        const int steps = f.BuildToCompletion();
        EXPECT_LE(steps, ROOM_COUNT);
        EXPECT_EQ(CountOpenCells(*f.grid), MAZE_OPEN_CELLS);
        EXPECT_EQ(CountReachableOpenCells(*f.grid),
                  MAZE_OPEN_CELLS);  // connected, with rooms - 1 links
        for (int c = 0; c < GRID_CELLS; ++c) {
            const auto cell = static_cast<CellIndex>(c);
            if (IsRoomCell(cell)) {
                ASSERT_TRUE(f.grid->IsOpen(cell));
            } else if (IsPillarCell(cell)) {
                ASSERT_FALSE(f.grid->IsOpen(cell));
            }
        }
        EXPECT_EQ(f.builder->Pending().Count(), 0u);
    }
}

TEST(MazeBuilder, CompleteMazeIgnoresFurtherSteps) {
    Builder f(5);
    f.BuildToCompletion();
    const MazeGrid done = *f.grid;
    const RandomSource before = *f.random;
    for (int i = 0; i < 10; ++i) f.builder->CarveStep();
    EXPECT_EQ(f.grid->cells, done.cells);
    EXPECT_TRUE(DrewBytes(*f.random, before, 0));
}

TEST(MazeBuilder, OpeningKeepsTheOtherMarks) {
    Builder f(8);
    const CellIndex alienRoom = C(40, 62);
    (*f.grid)[alienRoom] |= CELL_ALIEN;
    (*f.grid)[GOAL_CELL] |= CELL_GOAL;
    f.BuildToCompletion();
    EXPECT_EQ((*f.grid)[alienRoom], CELL_ALIEN);
    EXPECT_EQ((*f.grid)[GOAL_CELL], CELL_GOAL);
}

TEST(MazeBuilder, IndexedRemovalBuildsTheSameMazesAsLinearSearch) {
    for (std::int64_t time : {3, 4, 77}) {
        Builder indexed(time);
        BuilderFixture<LinearPendingList> linear(time);
        while (!indexed.builder->IsComplete()) {
            indexed.builder->CarveStep();
            linear.builder->CarveStep();
            ASSERT_EQ(indexed.builder->Pending().Count(), linear.builder->Pending().Count());
            ASSERT_EQ(indexed.builder->CurrentRoom(), linear.builder->CurrentRoom());
        }
        EXPECT_TRUE(linear.builder->IsComplete());
        EXPECT_EQ(indexed.grid->cells, linear.grid->cells);
        EXPECT_TRUE(DrewBytes(*indexed.random, *linear.random, 0));
    }
}

// A link never listed, or listed and removed already, leaves both lists as they were: the
// builder removes only listed links, but a grid opened by hand (the checker's tests) makes
// it ask for others.
template <class List>
void ExpectRemovingAnUnlistedLinkChangesNothing() {
    auto list = std::make_unique<List>();
    list->Clear();
    for (const CellIndex link : {C(1, 0), C(3, 0), C(0, 1), C(5, 2)}) list->Push(link);
    list->Remove(C(3, 0));
    for (const CellIndex unlisted : {C(3, 0), C(7, 0), C(0, 3)}) {
        list->Remove(unlisted);
        ASSERT_EQ(list->Count(), 3u);
        EXPECT_EQ(list->At(0), C(1, 0));
        EXPECT_EQ(list->At(1), C(5, 2));
        EXPECT_EQ(list->At(2), C(0, 1));
    }
}

TEST(MazeBuilder, RemovingAnUnlistedLinkChangesNoPendingList) {
    ExpectRemovingAnUnlistedLinkChangesNothing<LinearPendingList>();
    ExpectRemovingAnUnlistedLinkChangesNothing<IndexedPendingList>();
}

// A stand-in for the random source that answers every choice in turn and checks
// that each dead-end jump draws over the whole pending list.
struct JumpRecorder {
    const BasicMazeBuilder<IndexedPendingList, JumpRecorder>* builder = nullptr;
    int jumps = 0;
    int jumpsOverTheWholeList = 0;
    std::uint32_t choices = 0;

    void ReseedRandom() {}
    std::uint32_t RandomIndex(std::uint32_t n) { return choices++ % n; }
    std::uint32_t RandomIndexWide(std::uint16_t n) {
        ++jumps;
        if (n == builder->Pending().Count()) ++jumpsOverTheWholeList;
        return n > 1 ? n - 1u : 0;  // the last entry, which a range one short would never reach
    }
};

TEST(MazeBuilder, DeadEndJumpsChooseAmongEveryPendingLink) {
    auto grid = std::make_unique<MazeGrid>();
    JumpRecorder random;
    auto builder =
        std::make_unique<BasicMazeBuilder<IndexedPendingList, JumpRecorder>>(*grid, random);
    random.builder = builder.get();
    builder->ResetMaze();
    while (!builder->IsComplete()) builder->CarveStep();
    EXPECT_GT(random.jumps, 100);
    EXPECT_EQ(random.jumpsOverTheWholeList, random.jumps);
    EXPECT_EQ(CountOpenCells(*grid), MAZE_OPEN_CELLS);
    EXPECT_EQ(CountReachableOpenCells(*grid), MAZE_OPEN_CELLS);
}

TEST(MazeBuilder, DeadEndJumpOpensTheRockRoomBesideTheLink) {
    struct Case {
        CellIndex link, openRoom, expected;
    };
    const Case cases[] = {
        {C(4, 7), C(4, 8), C(4, 6)},         // vertical: the room above while it is rock
        {C(4, 7), C(4, 6), C(4, 8)},         // ... else the one below
        {C(255, 10), C(0, 10), C(254, 10)},  // horizontal, across the wrap
        {C(255, 10), C(254, 10), C(0, 10)},
        {C(6, 255), C(6, 254), C(6, 0)},  // vertical, across the wrap
    };
    for (const Case& c : cases) {
        const auto grid = testing::RockGridWithOpen({c.openRoom});
        EXPECT_EQ(RockRoomBeside(*grid, c.link), c.expected) << std::hex << c.link;
    }
}

}  // namespace
}  // namespace kelmora
