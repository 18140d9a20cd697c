// The branch-memory walk: recording junctions, leaving them exit by exit, and the five-record
// limit.
#include <gtest/gtest.h>

#include <vector>

#include "moves/branch_memory.h"
#include "test_support.h"

namespace kelmora {
namespace {

using testing::C;
using testing::DrewBytes;
using testing::RockGridWithOpen;
using testing::SourceWithNextByte;

struct Walk {
    BranchMemory memory;
    std::unique_ptr<MazeGrid> grid;

    explicit Walk(std::initializer_list<CellIndex> open) : grid(RockGridWithOpen(open)) {}

    // One step with the given next byte; checks how many bytes it drew.
    CellIndex Step(CellIndex current, CellIndex previous, std::uint8_t r, int expectDrawn) {
        RandomSource source = SourceWithNextByte(r);
        const RandomSource before = source;
        const CellIndex next = BranchMemoryStep(memory, *grid, source, current, previous);
        EXPECT_TRUE(DrewBytes(source, before, expectDrawn));
        return next;
    }
    std::vector<CellIndex> Untried() const {
        const JunctionRecord& r = memory.records[0];
        return {r.untried, r.untried + r.untriedCount};
    }
};

TEST(BranchMemory, LeavesAJunctionByEachExitThenByItsEntry) {
    const CellIndex j = C(10, 10), up = C(10, 9), right = C(11, 10), down = C(10, 11),
                    left = C(9, 10);
    Walk walk({up, right, down, left});
    EXPECT_EQ(walk.Step(j, left, 100, 1), right);
    ASSERT_EQ(walk.memory.depth, 1);
    EXPECT_EQ(walk.memory.records[0].junction, j);
    EXPECT_EQ(walk.memory.records[0].entry, left);
    EXPECT_EQ(walk.Untried(), (std::vector<CellIndex>{up, down}));

    EXPECT_EQ(walk.Step(j, right, 200, 1), down);  // previous is ignored here
    EXPECT_EQ(walk.Untried(), (std::vector<CellIndex>{up}));
    EXPECT_EQ(walk.Step(j, down, 0, 0), up);
    EXPECT_EQ(walk.memory.depth, 1);
    EXPECT_EQ(walk.Step(j, up, 0, 0), left);
    EXPECT_EQ(walk.memory.depth, 0);
}

TEST(BranchMemory, TakenExitIsFilledFromTheLastSlot) {
    const CellIndex j = C(100, 100);
    const CellIndex up = C(100, 99), right = C(101, 100), down = C(100, 101), left = C(99, 100);
    Walk walk({up, right, down, left});
    EXPECT_EQ(walk.Step(j, j, 0, 1), up);
    EXPECT_EQ(walk.Untried(), (std::vector<CellIndex>{right, down, left}));
    EXPECT_EQ(walk.Step(j, up, 100, 1), down);
    EXPECT_EQ(walk.Untried(), (std::vector<CellIndex>{right, left}));
    EXPECT_EQ(walk.Step(j, down, 0, 1), right);
    EXPECT_EQ(walk.Untried(), (std::vector<CellIndex>{left}));
    EXPECT_EQ(walk.Step(j, right, 0, 0), left);
    // The entry of a junction met before moving is the junction itself: stay a tick.
    EXPECT_EQ(walk.Step(j, left, 0, 0), j);
    EXPECT_EQ(walk.memory.depth, 0);
}

TEST(BranchMemory, CorridorsAndDeadEndsLeaveTheMemoryAlone) {
    Walk walk({C(5, 4), C(5, 6)});
    walk.memory.depth = 1;
    walk.memory.records[0].junction = C(50, 50);
    EXPECT_EQ(walk.Step(C(5, 5), C(5, 4), 0, 0), C(5, 6));  // corridor
    EXPECT_EQ(walk.Step(C(5, 6), C(5, 5), 0, 0), C(5, 5));  // dead end: back
    EXPECT_EQ(walk.memory.depth, 1);
}

TEST(BranchMemory, KeepsOnlyTheFiveNewestJunctions) {
    // Six forks along row 20, each with an open cell above it.
    std::vector<CellIndex> open;
    for (int x = 0; x <= 13; ++x) open.push_back(C(x, 20));
    for (int x = 2; x <= 12; x += 2) open.push_back(C(x, 19));
    auto grid = RockGridWithOpen({});
    for (CellIndex c : open) (*grid)[c] = 0;
    BranchMemory memory;
    for (int x = 2; x <= 12; x += 2) {
        RandomSource source = SourceWithNextByte(255);  // always the last way: onward right
        EXPECT_EQ(BranchMemoryStep(memory, *grid, source, C(x, 20), C(x - 1, 20)), C(x + 1, 20));
    }
    ASSERT_EQ(memory.depth, BRANCH_MEMORY_CAPACITY);
    for (int slot = 0; slot < BRANCH_MEMORY_CAPACITY; ++slot) {
        EXPECT_EQ(memory.records[slot].junction, C(12 - 2 * slot, 20)) << slot;
    }
    // Back at the newest: its one untried exit (up); then the next one down takes over.
    RandomSource source = SourceWithNextByte(0);
    EXPECT_EQ(BranchMemoryStep(memory, *grid, source, C(12, 20), C(13, 20)), C(12, 19));
    EXPECT_EQ(BranchMemoryStep(memory, *grid, source, C(12, 20), C(12, 19)), C(11, 20));
    EXPECT_EQ(memory.depth, 4);
    EXPECT_EQ(BranchMemoryStep(memory, *grid, source, C(10, 20), C(11, 20)), C(10, 19));
}

TEST(BranchMemory, ClearedMemoryTreatsAStaleJunctionAsNew) {
    const CellIndex j = C(10, 10);
    Walk walk({C(10, 9), C(11, 10), C(9, 10)});
    walk.Step(j, C(9, 10), 0, 1);
    ClearBranchMemory(walk.memory);
    EXPECT_EQ(walk.Step(j, C(9, 10), 255, 1), C(11, 10));
    EXPECT_EQ(walk.memory.depth, 1);
}

}  // namespace
}  // namespace kelmora
