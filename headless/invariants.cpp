// Checks the engine's and its host's invariants between ticks; used by the simulator, the fuzzer,
// the soak and the tests.
#include "headless/invariants.h"

#include <bit>
#include <cstring>

#include "headless/hex.h"
#include "headless/reachability.h"
#include "world/keys.h"

namespace kelmora {
namespace {

static_assert(std::endian::native == std::endian::little, "the grid scan reads bytes as words");

constexpr std::uint64_t EACH_BYTE = 0x0101010101010101ull;
// Within 8 cells of a row starting at an even x: even positions, odd positions.
constexpr std::uint64_t EVEN_X = 0x0001000100010001ull;
constexpr std::uint64_t ODD_X = EVEN_X << 8;
constexpr std::uint8_t UNUSED_BITS =
    static_cast<std::uint8_t>(~(CELL_WALL | CELL_PLAYER | CELL_ALIEN | CELL_GOAL));

// The periods a digit can set: Ctrl+Shift+1 the shortest, Ctrl+9 the longest.
constexpr int SHORTEST_PERIOD_MS = 1 * PERIOD_FACTOR[1][1];
constexpr int LONGEST_PERIOD_MS = 9 * PERIOD_FACTOR[0][1];
static_assert(SHORTEST_PERIOD_MS == 1 && LONGEST_PERIOD_MS == 900);

struct GridCounts {
    int players = 0;
    int openRooms = 0;
    int openLinks = 0;
    int openPillars = 0;
    std::uint64_t unusedBits = 0;
    std::uint64_t wallsAdded = 0;
};

// Adds up the bytes of a word whose bytes are small counts (at most 32 each here).
int SumBytes(std::uint64_t w) { return static_cast<int>((w * EACH_BYTE) >> 56); }

// Reads the grid eight cells at a time: one pass over 64 KiB per tick. Within
// a row, each byte lane of the accumulators counts at most 32 cells.
GridCounts CountGrid(const MazeGrid& grid, const MazeGrid& previous) {
    GridCounts n;
    for (int y = 0; y < GRID_SIDE; ++y) {
        std::uint64_t players = 0, openEven = 0, openOdd = 0;
        for (int x = 0; x < GRID_SIDE; x += 8) {
            std::uint64_t now, before;
            const auto at = static_cast<std::size_t>(y * GRID_SIDE + x);
            std::memcpy(&now, &grid.cells[at], 8);
            std::memcpy(&before, &previous.cells[at], 8);
            const std::uint64_t open = ~now & EACH_BYTE;
            players += (now >> 1) & EACH_BYTE;
            openEven += open & EVEN_X;
            openOdd += (open & ODD_X) >> 8;
            n.unusedBits |= now & (EACH_BYTE * UNUSED_BITS);
            n.wallsAdded |= now & ~before & EACH_BYTE;
        }
        n.players += SumBytes(players);
        if (y & 1) {
            n.openLinks += SumBytes(openEven);
            n.openPillars += SumBytes(openOdd);
        } else {
            n.openRooms += SumBytes(openEven);
            n.openLinks += SumBytes(openOdd);
        }
    }
    return n;
}

}  // namespace

std::string InvariantChecker::Check(const Engine& engine, const HeadlessHost& host) {
    const PlayState& play = engine.Play();
    const bool newStage = engine.StageCount() != m_stage;
    if (newStage) {
        m_stage = engine.StageCount();
        m_mazeVerified = false;
    }

    std::string problem = CheckGrid(engine, newStage);
    if (problem.empty() && (play.m_hitPoints < 0 || play.m_hitPoints > START_HIT_POINTS)) {
        problem = "hit points out of range: " + std::to_string(play.m_hitPoints);
    }
    if (problem.empty() && (play.m_zoom < 1 || play.m_zoom > MAX_ZOOM)) {
        problem = "zoom out of range: " + std::to_string(play.m_zoom);
    }
    if (problem.empty() && (play.m_mode < MODE_MANUAL || play.m_mode > MODE_MEMORY)) {
        problem = "unknown mode " + std::to_string(play.m_mode);
    }
    if (problem.empty()) problem = CheckCounters(engine);
    if (problem.empty()) problem = CheckPendingList(engine.Builder());
    if (problem.empty()) problem = CheckFinishedMaze(engine);
    if (problem.empty()) problem = CheckHost(host);
    m_previous = engine.Grid();
    return problem;
}

// The timer runs between ticks at a period a digit can set; every dialog saw what it should.
std::string InvariantChecker::CheckHost(const HeadlessHost& host) {
    if (!host.DialogProblem().empty()) return host.DialogProblem();
    if (!host.timerRunning) return "the timer is stopped";
    if (host.periodMs < SHORTEST_PERIOD_MS || host.periodMs > LONGEST_PERIOD_MS) {
        return "timer period " + std::to_string(host.periodMs) + " ms";
    }
    return {};
}

std::string InvariantChecker::CheckGrid(const Engine& engine, bool newStage) {
    const MazeGrid& grid = engine.Grid();
    const CellIndex player = engine.Play().m_playerPos;
    const GridCounts n = CountGrid(grid, m_previous);
    if (n.players != 1) return std::to_string(n.players) + " cells carry the player mark";
    if (!(grid[player] & CELL_PLAYER)) return "the player mark is not on cell " + HexCell(player);
    if (!grid.IsOpen(player)) return "the player stands in rock at " + HexCell(player);
    if (n.unusedBits != 0) return "a cell has one of the bits 0x08-0x40 set";
    if (n.openPillars != 0) return std::to_string(n.openPillars) + " pillar cells are open";
    if (!newStage && n.wallsAdded != 0) return "a wall was added during the stage";
    if (newStage && n.openRooms + n.openLinks != 1) return "a new stage does not start as rock";
    if (n.openLinks != n.openRooms - 1) {
        return "open links (" + std::to_string(n.openLinks) +
               ") are not one fewer than open rooms (" + std::to_string(n.openRooms) + ")";
    }
    return {};
}

// Between ticks: no tick still running, the counters in range, only an accepted key pending.
std::string InvariantChecker::CheckCounters(const Engine& engine) {
    const PlayState& play = engine.Play();
    if (engine.TickBusy()) return "a tick is still running between ticks";
    if (play.m_tickCount < 0 || play.m_tickCount > FIRST_PLAY_TICK) {
        return "tick count " + std::to_string(play.m_tickCount);
    }
    if (play.m_skippedCycles < 0 || play.m_skippedCycles > play.m_elapsedCycles) {
        return "skipped " + std::to_string(play.m_skippedCycles) + " of " +
               std::to_string(play.m_elapsedCycles) + " elapsed cycles";
    }
    if (play.m_pendingKey != 0 && FindKeyBinding(play.m_pendingKey) == nullptr) {
        return "an ignored key " + std::to_string(play.m_pendingKey) + " is pending";
    }
    return {};
}

std::string InvariantChecker::CheckPendingList(const MazeBuilder& builder) {
    const IndexedPendingList& list = builder.Pending();
    if (list.Count() >= PENDING_SLOTS) {
        return "pending list holds " + std::to_string(list.Count()) + " entries";
    }
    if (builder.IsComplete() && list.Count() != 0) return "maze complete with pending links left";
    for (std::uint32_t slot = 0; slot < list.Count(); ++slot) {
        const CellIndex link = list.At(slot);
        if (!IsLinkCell(link)) return "pending entry " + HexCell(link) + " is not a link";
        if (list.SlotOf(link) != slot) {
            return "pending entry " + HexCell(link) + " in slot " + std::to_string(slot) +
                   " is indexed at slot " + std::to_string(list.SlotOf(link));
        }
    }
    return {};
}

std::string InvariantChecker::CheckEndingStage(const Engine& engine) {
    if (engine.StageCount() != m_stage)
        return {};  // a stage the checker has not seen: Check takes it up
    return CheckFinishedMaze(engine);
}

// Once per stage, as soon as its maze is finished: the search costs more than all the
// rest of a check.
std::string InvariantChecker::CheckFinishedMaze(const Engine& engine) {
    if (!engine.Builder().IsComplete() || m_mazeVerified) return {};
    m_mazeVerified = true;
    return CheckPerfectMaze(engine.Grid());
}

// Every room open, one fewer link than rooms, no pillar, and every open cell
// reachable from the start: a connected set of open cells with one fewer link than
// rooms is a tree. The counts are also checked after every tick; here they hold for a
// maze seen only inside the tick that finished it.
std::string InvariantChecker::CheckPerfectMaze(const MazeGrid& grid) {
    const GridCounts n = CountGrid(grid, grid);
    if (n.openPillars != 0)
        return "complete maze: " + std::to_string(n.openPillars) + " pillar cells are open";
    if (n.openRooms != ROOM_COUNT) {
        return "complete maze: " + std::to_string(n.openRooms) + " of " +
               std::to_string(ROOM_COUNT) + " rooms are open";
    }
    if (n.openLinks != n.openRooms - 1) {
        return "complete maze: open links (" + std::to_string(n.openLinks) +
               ") are not one fewer than rooms (" + std::to_string(n.openRooms) + ")";
    }
    const int reached = CountReachableOpenCells(grid);
    if (reached != MAZE_OPEN_CELLS) {
        return "complete maze: only " + std::to_string(reached) + " of its " +
               std::to_string(MAZE_OPEN_CELLS) + " open cells are reachable from the start";
    }
    return {};
}

}  // namespace kelmora
