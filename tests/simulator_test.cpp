// kelmora-sim: its command line, its exit codes, and the invariant checks behind --check.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "headless/command_line.h"
#include "headless/invariants.h"
#include "headless/simulation.h"
#include "test_support.h"

namespace kelmora {
namespace {

struct SimRun {
    int exitCode;
    std::string out, err;
};

// Each test runs in its own process under ctest, possibly at the same time as others.
std::string TempFile(const char* name) {
    return ::testing::TempDir() + "kelmora-" + std::to_string(getpid()) + "-" + name;
}

// The whole file, which is then removed.
std::string TakeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// The program's whole output; the shell passes what lies in single quotes byte for byte.
SimRun RunProgram(const char* program, const std::string& args) {
    const std::string errFile = TempFile("stderr.txt");
    const std::string command = std::string(program) + " " + args + " 2>" + errFile;
    SimRun run{};
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = TakeFile(errFile);
    return run;
}

SimRun RunSim(const std::string& args) { return RunProgram(KELMORA_SIM_PATH, args); }

// One line of printable ASCII, but for the ellipsis that marks a value cut short.
bool IsOnePrintableLine(std::string text) {
    static const std::string ELLIPSIS = "\u2026";
    if (text.empty() || text.back() != '\n') return false;
    text.pop_back();
    for (std::size_t at; (at = text.find(ELLIPSIS)) != std::string::npos;)
        text.erase(at, ELLIPSIS.size());
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// kelmora-soak reads its options with the same parser and words its errors the same way.
TEST(SimulatorCommandLine, BadArgumentsExitWithTwoAndNameTheArgument) {
    struct Case {
        std::string args;
        const char* named;
        std::string line = {};  // the whole message, where its wording is the point
        const char* program = KELMORA_SIM_PATH;
    };
    const std::string longNumber(100000, '7');
    const std::string cut = "'" + std::string(MAX_QUOTED_BYTES, '7') + "'\u2026(100000 bytes)";
    const Case cases[] = {
        {"--ticks -1", "--ticks"},
        {"--ticks 1x", "--ticks"},
        {"--ticks", "--ticks"},
        {"--ticks 99999999999999999999", "--ticks"},
        {"--time 1.5", "--time"},
        {"--counter -3", "--counter"},
        {"--counter-step +1", "--counter-step"},
        {"--os-random 00", "--os-random"},
        {"--os-random 0g0102030405060708090a0b0c0d0e0f", "--os-random"},
        {"--key 5", "--key"},
        {"--key 0:S", "--key"},
        {"--key 5:Shift+A", "--key"},
        {"--key 5:Enter", "--key"},
        {"--key x:S", "--key"},
        {"--result maybe", "--result"},
        {"--grid-out", "--grid-out"},
        {"--frobnicate", "--frobnicate"},
        {"--render 10", "--render"},
        {"--render 10x-1", "--render"},
        {"--render 20000x10", "--render"},
        {"--frame-out f.ppm", "--frame-out"},
        {"--scale 0", "--scale"},
        {"--scale 1.5x", "--scale"},
        {"--scale", "--scale"},
        // Combinations that would mean nothing: an empty frame, a frame or a ratio without the
        // other options.
        {"--render 0x10 --frame-out f.ppm", "--render"},
        {"--render 10x0 --frame-out f.ppm", "--render"},
        {"--render -0x-0 --frame-out f.ppm", "--render",
         "kelmora-sim: bad value for --render: '-0x-0' (WxH, each from 1 to 16384)\n"},
        {"--render 10x10", "--render", "kelmora-sim: --render needs --frame-out FILE\n"},
        {"--render 10x10 --scale 2", "--render"},
        {"--scale 2", "--scale", "kelmora-sim: --scale needs --render WxH\n"},
        // Values quoted on one line, escaped, cut short when long.
        {"--ticks '1\n2\x1b[31mRED'", "--ticks",
         "kelmora-sim: bad value for --ticks: '1\\n2\\x1b[31mRED' (a whole number from 0 to "
         "9223372036854775807)\n"},
        {"--result 'ok'\\''\t\xc3\xa9\x7f\\'", "--result",
         "kelmora-sim: bad value for --result: 'ok\\'\\t\\xc3\\xa9\\x7f\\\\' (ok or cancel)\n"},
        {"--ticks " + longNumber, "--ticks",
         "kelmora-sim: bad value for --ticks: " + cut +
             " (a whole number from 0 to 9223372036854775807)\n"},
        {"--key 5:" + longNumber, "--key"},
        {"'--fro\rbnicate'", "--fro", "kelmora-sim: unknown option '--fro\\rbnicate'\n"},
        {"'--x\x1b]0;title\x07'", "--x", "kelmora-soak: unknown option '--x\\x1b]0;title\\x07'\n",
         KELMORA_SOAK_PATH},
        {"--seed " + longNumber, "--seed",
         "kelmora-soak: bad value for --seed: " + cut +
             " (a whole number from 0 to 18446744073709551615)\n",
         KELMORA_SOAK_PATH},
    };
    for (const Case& c : cases) {
        const std::string shown = QuoteArgument(c.args);
        const SimRun run = RunProgram(c.program, c.args);
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_NE(run.err.find(c.named), std::string::npos)
            << shown << " -> " << QuoteArgument(run.err);
        EXPECT_TRUE(IsOnePrintableLine(run.err)) << shown << " -> " << QuoteArgument(run.err);
        if (!c.line.empty()) {
            EXPECT_EQ(run.err, c.line) << shown;
        }
        EXPECT_TRUE(run.out.empty()) << shown;
    }
}

// Every byte outside printable ASCII, but for the three with names, as two hex digits.
TEST(CommandLineValues, QuoteArgumentWritesOtherBytesInHex) {
    for (int b = 0; b < 256; ++b) {
        if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r') continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "'\\x%02x'", b);
        EXPECT_EQ(QuoteArgument(std::string(1, static_cast<char>(b))), hex) << "byte " << b;
    }
}

// Whole numbers up to the option's maximum and signed 64-bit numbers, in plain decimal.
TEST(CommandLineValues, NumbersAreDecimalDigitsWithinTheirRange) {
    constexpr std::uint64_t TOP = UINT64_MAX;
    struct Case {
        const char* text;
        std::uint64_t max;
        bool accepted;
    };
    const Case whole[] = {
        {"0", 10, true},
        {"10", 10, true},
        {"11", 10, false},
        {"18446744073709551615", TOP, true},
        {"18446744073709551616", TOP, false},
        {"+1", 10, false},
        {"-0", 10, false},
        {"", 10, false},
        {" 1", 10, false},
        {"1 ", 10, false},
        {"0x1", 10, false},
    };
    for (const Case& c : whole) {
        std::uint64_t value = 99;
        std::string expected;
        EXPECT_EQ(ParseWholeNumber(c.text, value, c.max, expected), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(std::to_string(value), c.text);
            EXPECT_EQ(expected, "");
        } else {
            EXPECT_EQ(expected, "a whole number from 0 to " + std::to_string(c.max)) << c.text;
        }
    }
    struct SignedCase {
        const char* text;
        bool accepted;
    };
    const SignedCase signedCases[] = {
        {"-9223372036854775808", true},
        {"9223372036854775807", true},
        {"9223372036854775808", false},
        {"+1", false},
        {"--1", false},
        {"-", false},
    };
    for (const SignedCase& c : signedCases) {
        std::int64_t value = 99;
        std::string expected;
        EXPECT_EQ(ParseSignedNumber(c.text, value, expected), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(std::to_string(value), c.text);
        }
    }
}

// --help is made from the option table: a usage line, then each option with its value
// name and its help line, the help lines in one column after the longest option.
TEST(SimulatorCommandLine, HelpListsTheOptionTableInOneColumn) {
    struct Flags {};
    static constexpr CommandOption<Flags> TABLE[] = {
        {"--a", "N", "first", [](Flags&, const std::string&, std::string&) { return true; }},
        {"--longer", nullptr, "second",
         [](Flags&, const std::string&, std::string&) { return true; }},
    };
    EXPECT_EQ(FormatUsage("prog", TABLE),
              "usage: prog [OPTION]...\n  --a N     first\n  --longer  second\n");
    for (const char* program : {KELMORA_SIM_PATH, KELMORA_SOAK_PATH}) {
        const SimRun run = RunProgram(program, "--help");
        EXPECT_EQ(run.exitCode, 0) << program;
        EXPECT_EQ(run.out.rfind("usage: kelmora-", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\n  --ticks N  "), std::string::npos) << run.out;
    }
}

TEST(SimulatorCommandLine, PrintsOneStateLineOrOnePerTickWithTrace) {
    const SimRun plain = RunSim("--ticks 45 --key 3:Shift+5 --check");
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(
        plain.out.rfind("ticks=45 stage=1 elapsed=6 skipped=0 player=0000 prev=0000 mode=0 hp=20 "
                        "zoom=1 period=50 complete=0 aliens=",
                        0),
        0u)
        << plain.out;
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 1);
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), ','), ALIEN_COUNT - 1);

    const SimRun trace = RunSim("--ticks 45 --key 3:Shift+5 --trace");
    EXPECT_EQ(std::count(trace.out.begin(), trace.out.end(), '\n'), 45);
    EXPECT_EQ(trace.out.rfind("ticks=1 stage=1 elapsed=0 ", 0), 0u);
    EXPECT_EQ(trace.out.substr(trace.out.rfind("ticks=")), plain.out);
}

TEST(SimulatorCommandLine, GridOutWritesTheGridInIndexOrder) {
    const std::string path = TempFile("grid.bin");
    const SimRun run = RunSim("--ticks 3 --grid-out " + path);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = TakeFile(path);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes[0], CELL_PLAYER);
    EXPECT_EQ(static_cast<unsigned char>(bytes[GOAL_CELL]) & ~CELL_ALIEN, CELL_GOAL | CELL_WALL);
}

TEST(SimulatorCommandLine, FrameOutWritesTheViewAsPpmAtItsPixelRatio) {
    struct Case {
        const char* options;
        int first, last;  // the device pixels of the player's cell (0, 0), both ways
    };
    // Zoom 2 (applied on tick 40): 2, 3 and 4 device pixels per cell edge at ratio 1, 1.5 and 2;
    // zoom 1 at ratio 0.25: one pixel, never none.
    const Case cases[] = {{"--key 1:2", 31, 32},
                          {"--key 1:2 --scale 1.5", 31, 33},
                          {"--key 1:2 --scale 2", 30, 33},
                          {"--scale 0.25", 32, 32}};
    for (const Case& c : cases) {
        const std::string path = TempFile("frame.ppm");
        const SimRun run =
            RunSim(std::string("--ticks 40 --render 64x64 ") + c.options + " --frame-out " + path);
        ASSERT_EQ(run.exitCode, 0) << c.options << ": " << run.err;
        const std::string ppm = TakeFile(path);
        const std::string header = "P6\n64 64\n255\n";
        ASSERT_EQ(ppm.size(), header.size() + 64 * 64 * 3);
        EXPECT_EQ(ppm.substr(0, header.size()), header);
        const auto rgb = [&](int x, int y) {
            const std::size_t at = header.size() + 3 * static_cast<std::size_t>(y * 64 + x);
            return (std::uint32_t{static_cast<unsigned char>(ppm[at])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(ppm[at + 1])} << 8) |
                   static_cast<unsigned char>(ppm[at + 2]);
        };
        for (int y = c.first - 1; y <= c.last + 1; ++y) {
            for (int x = c.first - 1; x <= c.last + 1; ++x) {
                const bool inside = x >= c.first && x <= c.last && y >= c.first && y <= c.last;
                EXPECT_EQ(rgb(x, y) == 0xC0FFFFu, inside) << c.options << " " << x << "," << y;
            }
        }
        EXPECT_EQ(rgb(0, 0), 0x008000u) << c.options;  // rock
    }
    // At ratio 1 no cell covers the last column and row of a 64-pixel frame: left zero.
    const std::string path = TempFile("frame.ppm");
    ASSERT_EQ(RunSim("--ticks 40 --key 1:2 --render 64x48 --frame-out " + path).exitCode, 0);
    const std::string ppm = TakeFile(path);
    EXPECT_EQ(ppm.substr(ppm.size() - 3), std::string(3, '\0'));
}

TEST(SimulatorKeys, NamesMapToVirtualKeysAndModifiers) {
    struct Case {
        const char* name;
        std::uint32_t vk;
        bool shift, ctrl;
    };
    const Case cases[] = {
        {"Esc", 0x1B, false, false},       {"Space", 0x20, false, false},
        {"Left", 0x25, false, false},      {"Down", 0x28, false, false},
        {"7", '7', false, false},          {"0", '0', false, false},
        {"s", 'S', false, false},          {"Q", 'Q', false, false},
        {"Shift+5", '5', true, false},     {"Ctrl+1", '1', false, true},
        {"Ctrl+Shift+9", '9', true, true},
    };
    for (const Case& c : cases) {
        std::uint32_t vk = 0;
        HeldModifiers held{};
        ASSERT_TRUE(ParseKeyName(c.name, vk, held)) << c.name;
        EXPECT_EQ(vk, c.vk) << c.name;
        EXPECT_EQ(held.shift, c.shift) << c.name;
        EXPECT_EQ(held.ctrl, c.ctrl) << c.name;
    }
}

// The checker must notice each kind of damage done to a healthy stage, or to what its host sees.
TEST(InvariantChecker, ReportsEachKindOfCorruption) {
    using testing::EngineFixture;
    struct Case {
        const char* what;
        void (*damage)(EngineFixture&);
    };
    const Case cases[] = {
        {"second player mark", [](EngineFixture& f) { f.Grid()[0x3030] |= CELL_PLAYER; }},
        {"unused flag bit", [](EngineFixture& f) { f.Grid()[0x1234] |= 0x10; }},
        {"open pillar",
         [](EngineFixture& f) { f.Grid()[0x0101] &= static_cast<std::uint8_t>(~CELL_WALL); }},
        {"wall added",
         [](EngineFixture& f) { f.Grid()[f.engine->Builder().CurrentRoom()] |= CELL_WALL; }},
        {"hit points", [](EngineFixture& f) { f.Play().m_hitPoints = 21; }},
        {"player off its mark", [](EngineFixture& f) { f.Play().m_playerPos = 0x0202; }},
        {"ignored key pending", [](EngineFixture& f) { f.Play().m_pendingKey = 'B'; }},
        {"skipped past elapsed",
         [](EngineFixture& f) { f.Play().m_skippedCycles = f.Play().m_elapsedCycles + 1; }},
        {"timer stopped", [](EngineFixture& f) { f.host.StopTimer(); }},
        {"period too long", [](EngineFixture& f) { f.host.StartTimer(901); }},
        {"period zero", [](EngineFixture& f) { f.host.StartTimer(0); }},
    };
    for (const Case& c : cases) {
        EngineFixture f;
        InvariantChecker checker;
        ASSERT_EQ(checker.Check(*f.engine, f.host), "");
        f.Ticks(60);
        ASSERT_EQ(checker.Check(*f.engine, f.host), "") << c.what;
        c.damage(f);
        EXPECT_NE(checker.Check(*f.engine, f.host), "") << c.what;
    }
}

// Ticks until one reports a problem, which it returns.
std::string RunTicks(HeadlessGame& game, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        std::string problem = game.Tick();
        if (!problem.empty()) return problem;
    }
    return {};
}

// Four rooms and the four links of a ring between them, far from the start, opened while
// the maze grows: the counts still hold (one fewer link than rooms in all), no wall is
// added, and the builder never joins the ring to its tree, whose links towards open
// rooms it drops. So the finished maze is whole but for eight cells out of reach.
std::string OpenRingOutOfReach(HeadlessGame& game) {
    MazeGrid& grid = game.engine->Grid();
    for (const CellIndex cell :
         {MakeCell(128, 64), MakeCell(129, 64), MakeCell(130, 64), MakeCell(128, 65),
          MakeCell(130, 65), MakeCell(128, 66), MakeCell(129, 66), MakeCell(130, 66)}) {
        grid[cell] &= static_cast<std::uint8_t>(~CELL_WALL);
    }
    return game.Tick();
}

std::string FinishMaze(HeadlessGame& game) {
    game.Press('S');
    return RunTicks(game, 2);
}

// The ring, then the maze finished: the first problem either reports.
std::string FinishMazeWithRing(HeadlessGame& game) {
    std::string problem = OpenRingOutOfReach(game);
    return problem.empty() ? FinishMaze(game) : problem;
}

// The first cell of a kind in the given state.
CellIndex FirstCell(const MazeGrid& grid, bool (*kind)(CellIndex), bool open) {
    for (int c = 0; c < GRID_CELLS; ++c) {
        const auto cell = static_cast<CellIndex>(c);
        if (kind(cell) && grid.IsOpen(cell) == open) return cell;
    }
    return NO_MOVE;
}

std::string OpenAfterTheMazeIsFinished(HeadlessGame& game, bool (*kind)(CellIndex)) {
    std::string problem = FinishMaze(game);
    if (!problem.empty()) return problem;
    MazeGrid& grid = game.engine->Grid();
    grid[FirstCell(grid, kind, false)] &= static_cast<std::uint8_t>(~CELL_WALL);
    return game.Tick();
}

// Each finished maze of each stage is a perfect maze: the checker reports each way one can
// fail, in the first stage and in later ones, and in a maze finished by the very tick that
// ends its stage, which no check between ticks sees.
TEST(InvariantChecker, ReportsEveryFinishedMazeThatIsNotPerfect) {
    static const std::string OUT_OF_REACH =
        "complete maze: only 32759 of its 32767 open cells are reachable from the start";
    struct Case {
        const char* what;
        std::string (*play)(HeadlessGame&);  // from the fifth play tick of the first stage
        std::string problem;
    };
    const Case cases[] = {
        {"perfect",
         [](HeadlessGame& g) {
             std::string problem = FinishMaze(g);
             return problem.empty() ? RunTicks(g, 50) : problem;
         },
         ""},
        {"disconnected", FinishMazeWithRing, OUT_OF_REACH},
        {"a loop", [](HeadlessGame& g) { return OpenAfterTheMazeIsFinished(g, IsLinkCell); },
         "open links (16384) are not one fewer than open rooms (16384)"},
        {"a pillar open",
         [](HeadlessGame& g) { return OpenAfterTheMazeIsFinished(g, IsPillarCell); },
         "1 pillar cells are open"},
        {"disconnected in the third stage",
         [](HeadlessGame& g) {
             for (int stage = 1; stage < 3; ++stage) {
                 std::string problem = FinishMaze(g);
                 if (!problem.empty()) return problem;
                 g.Press(VK_ESCAPE);  // given up, and a new stage on OK
                 problem = RunTicks(g, 5);
                 if (!problem.empty()) return problem;
             }
             if (g.engine->StageCount() != 3) return std::string("not the third stage");
             return FinishMazeWithRing(g);
         },
         OUT_OF_REACH},
        {"disconnected, finished by the tick that ends the stage",
         [](HeadlessGame& g) {
             const std::string problem = OpenRingOutOfReach(g);
             if (!problem.empty()) return problem;
             PlayState& play = g.engine->Play();
             play.m_hitPoints = 1;  // and an alien on the player takes the last one
             MoveAlien(play, g.engine->Grid(), 0, play.m_playerPos);
             g.Press('S');
             return g.Tick();
         },
         OUT_OF_REACH},
    };
    for (const Case& c : cases) {
        HeadlessGame game({}, /*check=*/true);
        ASSERT_EQ(game.Start(), "");
        ASSERT_EQ(RunTicks(game, FIRST_PLAY_TICK + 4), "");
        EXPECT_EQ(c.play(game), c.problem) << c.what;
    }
}

// The open neighbours of a cell.
int OpenNeighbours(const MazeGrid& grid, CellIndex cell) {
    int open = 0;
    for (NeighbourFn step : DIRECTION_ORDER) open += grid.IsOpen(step(cell)) ? 1 : 0;
    return open;
}

// Opens the first n pillars beside an open link, so that they are reachable.
void OpenPillarsInReach(MazeGrid& grid, int n) {
    for (int c = 0; c < GRID_CELLS && n > 0; ++c) {
        const auto cell = static_cast<CellIndex>(c);
        if (!IsPillarCell(cell) || OpenNeighbours(grid, cell) == 0) continue;
        grid[cell] &= static_cast<std::uint8_t>(~CELL_WALL);
        --n;
    }
}

// Turns a dead end of the maze (a room with one link, away from the start and the goal) to
// rock with its link: what is left is still a tree.
void CloseDeadEnd(MazeGrid& grid) {
    for (int c = 0; c < GRID_CELLS; ++c) {
        const auto room = static_cast<CellIndex>(c);
        if (!IsRoomCell(room) || room == START_CELL || room == GOAL_CELL ||
            OpenNeighbours(grid, room) != 1) {
            continue;
        }
        grid[room] |= CELL_WALL;
        for (NeighbourFn step : DIRECTION_ORDER) grid[step(room)] |= CELL_WALL;
        return;
    }
}

// A maze that goes wrong inside the tick that finishes it and ends its stage is seen only by
// the result dialog's check, which must not lean on the counts checked between ticks: a
// dead end traded for two open pillars keeps one fewer link than rooms, and every open
// cell reachable.
TEST(InvariantChecker, ReportsPillarsAndRockRoomsOfAMazeSeenFromTheResultDialog) {
    struct Case {
        const char* what;
        void (*damage)(MazeGrid&);
        const char* problem;
    };
    const Case cases[] = {
        {"perfect", [](MazeGrid&) {}, ""},
        {"a pillar open", [](MazeGrid& g) { OpenPillarsInReach(g, 1); },
         "complete maze: 1 pillar cells are open"},
        {"a dead end in rock", CloseDeadEnd, "complete maze: 16383 of 16384 rooms are open"},
        {"a dead end traded for two pillars",
         [](MazeGrid& g) {
             CloseDeadEnd(g);
             OpenPillarsInReach(g, 2);
         },
         "complete maze: 2 pillar cells are open"},
    };
    for (const Case& c : cases) {
        testing::EngineFixture f;
        InvariantChecker checker;
        ASSERT_EQ(checker.Check(*f.engine, f.host), "");  // the stage, its maze not finished
        f.SkipTitle();
        f.engine->OnKeyDown('S');
        f.Ticks(1);
        ASSERT_TRUE(f.engine->Builder().IsComplete());
        c.damage(f.Grid());
        EXPECT_EQ(checker.CheckEndingStage(*f.engine), c.problem) << c.what;
    }
}

// What the host's dialogs see wrong reaches the checker after the tick; ticks
// delivered from inside a dialog that change nothing are no problem.
TEST(InvariantChecker, ReportsWhatTheDialogsSaw) {
    static constexpr StageReport GOAL{OUTCOME_GOAL, 5, 0, START_HIT_POINTS, ALIEN_COUNT};
    static constexpr StageReport EXHAUSTED_WITH_HP{OUTCOME_EXHAUSTED, 5, 0, 3, ALIEN_COUNT};
    struct Case {
        const char* what;
        void (*whileVersionOpen)(HeadlessHost&);  // inside the tick that applies V
        void (*afterwards)(HeadlessHost&);        // between ticks
        const char* problem;
    };
    const Case cases[] = {
        {"quiet nested ticks", [](HeadlessHost& h) { h.DeliverNestedTicks(3); }, nullptr, ""},
        {"goal report off the goal", [](HeadlessHost& h) { h.RunStageResultDialog(GOAL); }, nullptr,
         "result dialog outcome 0 with the player off the goal"},
        {"exhausted with hit points",
         [](HeadlessHost& h) { h.RunStageResultDialog(EXHAUSTED_WITH_HP); }, nullptr,
         "exhausted with 3 hit points"},
        {"dialog between ticks", nullptr, [](HeadlessHost& h) { h.RunAuthorNotesDialog(); },
         "a dialog runs while the engine is not busy"},
        {"nested tick between ticks", nullptr, [](HeadlessHost& h) { h.DeliverNestedTicks(1); },
         "a tick delivered inside a dialog changed the play state"},
    };
    for (const Case& c : cases) {
        HeadlessGame game({}, /*check=*/true);
        ASSERT_EQ(game.Start(), "");
        for (int i = 0; i < FIRST_PLAY_TICK; ++i) ASSERT_EQ(game.Tick(), "");
        game.host.whileDialogOpen = [&game, &c](const StageReport* report) {
            if (report == nullptr && c.whileVersionOpen != nullptr) c.whileVersionOpen(game.host);
        };
        game.Press('V');
        std::string problem = game.Tick();
        if (c.afterwards != nullptr) {
            c.afterwards(game.host);
            problem = game.Tick();
        }
        EXPECT_EQ(problem, c.problem) << c.what;
    }
}

// A tick delivered inside a dialog is held against the game as it stood when the dialog
// opened: each kind of change is seen, and so is an engine no longer busy, as when the
// tick that opened the dialog has ended though nothing else changed since.
TEST(InvariantChecker, SeesWhatANestedTickChanged) {
    struct Case {
        const char* what;
        void (*change)(HeadlessGame&);  // inside the result dialog of a give-up that goes on
        bool afterTheTick;              // compared once the tick has ended, not inside the dialog
        const char* changes;
    };
    const Case cases[] = {
        {"nothing", [](HeadlessGame&) {}, false, ""},
        {"the tick ended", [](HeadlessGame&) {}, true, "left the engine not busy"},
        {"zoom", [](HeadlessGame& g) { g.engine->Play().m_zoom = 3; }, false,
         "changed the play state"},
        {"an alien's previous cell",
         [](HeadlessGame& g) { g.engine->Play().m_aliens[7].prev ^= 2; }, false,
         "changed the play state"},
        {"a cell", [](HeadlessGame& g) { g.engine->Grid()[0x4040] ^= CELL_ALIEN; }, false,
         "changed the grid"},
        {"a new stage", [](HeadlessGame& g) { g.engine->NewStage(); }, false,
         "changed the play state"},
        {"the timer's period", [](HeadlessGame& g) { g.host.StartTimer(50); }, false,
         "changed the timer"},
        {"the timer stopped", [](HeadlessGame& g) { g.host.StopTimer(); }, false,
         "changed the timer"},
        {"a repaint", [](HeadlessGame& g) { g.host.RepaintView(); }, false, "repainted the view"},
    };
    for (const Case& c : cases) {
        HeadlessGame game;
        game.Start();
        for (int i = 0; i < FIRST_PLAY_TICK + 20; ++i) game.Tick();
        std::unique_ptr<GameSnapshot> snapshot;
        std::string changes = "(no dialog)";
        game.host.answerWithOk = false;  // nothing happens after the dialog but the tick's end
        game.host.whileDialogOpen = [&](const StageReport*) {
            snapshot = std::make_unique<GameSnapshot>(*game.engine, game.host);
            c.change(game);
            if (!c.afterTheTick) changes = snapshot->Changes(*game.engine, game.host);
        };
        game.Press(VK_ESCAPE);
        game.Tick();
        if (c.afterTheTick) changes = snapshot->Changes(*game.engine, game.host);
        EXPECT_EQ(changes, c.changes) << c.what;
    }
}

TEST(InvariantChecker, AcceptsLongRunsOverManyStages) {
    SimOptions options;
    options.ticks = 12000;
    options.check = true;
    options.keys = {{41, 'F', {}},   {3000, 'S', {}},       {3001, VK_ESCAPE, {}},
                    {3002, 'W', {}}, {8000, VK_ESCAPE, {}}, {8001, 'S', {}}};
    std::ostringstream out;
    const SimResult result = RunSimulation(options, out);
    EXPECT_EQ(result.exitCode, 0) << result.error;
}

}  // namespace
}  // namespace kelmora
