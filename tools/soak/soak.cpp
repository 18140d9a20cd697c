// kelmora-soak: millions of ticks of the real engine under a seeded random driver, checked after every tick.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/engine.h"
#include "game/keys.h"
#include "headless/command_line.h"
#include "headless/headless_game.h"
#include "headless/simulation.h"

namespace kelmora {
namespace {

constexpr std::uint64_t DEFAULT_TICKS = 10'000'000;
constexpr std::uint64_t DEFAULT_SEED = 0x6b656c6d6f7261;  // "kelmora"
constexpr std::uint64_t MIN_RUN_TICKS = 20'000;
constexpr std::uint64_t MAX_RUN_TICKS = 400'000;

struct SoakOptions {
    std::uint64_t ticks = DEFAULT_TICKS;
    std::uint64_t seed = DEFAULT_SEED;
};

bool ParseSoakOptions(int argc, char** argv, SoakOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::uint64_t* target = option == "--ticks"  ? &options.ticks
                                : option == "--seed" ? &options.seed
                                                     : nullptr;
        if (target == nullptr) {
            error = "unknown option " + option + " (usage: kelmora-soak [--ticks N] [--seed S])";
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value for " + option;
            return false;
        }
        const std::string text = argv[++i];
        if (!ParseDecimal(text, *target)) {
            error = "bad value for " + option + ": '" + text +
                    "' (a whole number from 0 to 18446744073709551615)";
            return false;
        }
    }
    return true;
}

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}
    std::uint64_t Next() { return m_engine(); }
    std::uint64_t Below(std::uint64_t n) { return m_engine() % n; }
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) { return low + Below(high - low + 1); }
    bool OneIn(std::uint64_t n) { return Below(n) == 0; }

private:
    std::mt19937_64 m_engine;
};

// What the driver presses at random. Esc and S are also pressed by the stage plans.
struct WeightedKey {
    std::uint32_t virtualKey;
    int weight;
};
constexpr WeightedKey RANDOM_KEYS[] = {
    {VK_ESCAPE, 1}, {VK_SPACE, 6}, {VK_LEFT, 6}, {VK_UP, 6}, {VK_RIGHT, 6}, {VK_DOWN, 6},
    {'1', 2},       {'2', 2},      {'3', 2},     {'4', 2},  {'5', 2},      {'6', 2},
    {'7', 2},       {'8', 2},      {'9', 2},     {'A', 1},  {'F', 4},      {'N', 4},
    {'R', 3},       {'S', 1},      {'V', 1},     {'W', 4},
    // Ignored: the zero digit, unbound letters, the keypad digits, no key, Shift, Ctrl.
    {'0', 2},       {'B', 1},      {'Z', 1},     {0x60, 1}, {0x61, 1},     {0x62, 1},
    {0x63, 1},      {0x64, 1},     {0x65, 1},    {0x66, 1}, {0x67, 1},     {0x68, 1},
    {0x69, 1},      {0x00, 1},     {0x10, 1},    {0x11, 1},
};

constexpr int TotalKeyWeight() {
    int total = 0;
    for (const WeightedKey& key : RANDOM_KEYS) total += key.weight;
    return total;
}

std::uint32_t RandomKey(Rng& rng) {
    int pick = static_cast<int>(rng.Below(TotalKeyWeight()));
    for (const WeightedKey& key : RANDOM_KEYS) {
        if (pick < key.weight) return key.virtualKey;
        pick -= key.weight;
    }
    return VK_SPACE;
}

struct SoakStats {
    std::uint64_t ticks = 0;
    std::uint64_t runs = 0;
    std::uint64_t stages = 0;
    std::uint64_t completedWithS = 0;
    std::uint64_t grownComplete = 0;
    std::uint64_t goals = 0;
    std::uint64_t exhaustions = 0;
    std::uint64_t giveUps = 0;
    std::uint64_t giveUpsDismissed = 0;
    std::uint64_t dialogs = 0;
    std::uint64_t nestedTicksRefused = 0;

    std::string Summary(double seconds) const {
        char line[512];
        std::snprintf(line, sizeof line,
                      "ticks=%llu runs=%llu stages=%llu completed-with-S=%llu grown-complete=%llu "
                      "goals=%llu exhaustions=%llu give-ups=%llu (dismissed %llu) dialogs=%llu "
                      "nested-ticks-refused=%llu invariant-violations=0 seconds=%.1f",
                      U(ticks), U(runs), U(stages), U(completedWithS), U(grownComplete), U(goals),
                      U(exhaustions), U(giveUps), U(giveUpsDismissed), U(dialogs),
                      U(nestedTicksRefused), seconds);
        return line;
    }

private:
    static unsigned long long U(std::uint64_t v) { return v; }
};

// How a stage is played: when S completes the maze (never, for slow growth), when
// the driver gives up, and how often it presses random keys.
enum class StageStyle { EarlyS, LateS, SlowGrowth, Explore, SeekGoal };

struct StagePlan {
    StageStyle style;
    std::int32_t sAt;       // the play tick that applies S; 0: never
    std::int32_t giveUpAt;  // the play tick that applies Esc
    std::uint64_t keyOneIn;
    bool RandomKeyAllowed(std::uint32_t key) const {
        if (key == 'S' || key == VK_ESCAPE) return style == StageStyle::EarlyS;
        return true;
    }
};

struct StagePlanRow {
    StageStyle style;
    std::uint64_t weight;
    std::uint64_t sFrom, sTo;
    std::uint64_t giveUpFrom, giveUpTo;
    std::uint64_t keyOneIn;  // 0: one of RANDOM_KEY_RATES
};
// Explore walks depth-first (W); SeekGoal takes the arrow toward the goal every tick.
// Slow growth gives the maze time to grow complete: about 2,730 play ticks.
constexpr StagePlanRow STAGE_PLANS[] = {
    // style                 weight  S at      give up at         keys: one tick in
    {StageStyle::EarlyS,     4,      1, 100,    200, 4000,         0},
    {StageStyle::LateS,      2,      300, 2500, 2600, 6000,        0},
    {StageStyle::SlowGrowth, 2,      0, 0,      2800, 9000,        0},
    {StageStyle::Explore,    1,      1, 1,      50'000, 150'000,   2000},
    {StageStyle::SeekGoal,   1,      1, 1,      50'000, 150'000,   256},
};
constexpr std::uint64_t RANDOM_KEY_RATES[] = {2, 8, 32, 256};

StagePlan PlanStage(Rng& rng) {
    std::uint64_t total = 0;
    for (const StagePlanRow& row : STAGE_PLANS) total += row.weight;
    std::uint64_t pick = rng.Below(total);
    const StagePlanRow* row = STAGE_PLANS;
    while (pick >= row->weight) pick -= (row++)->weight;
    const auto at = [&](std::uint64_t low, std::uint64_t high) {
        return static_cast<std::int32_t>(rng.Between(low, high));
    };
    const std::uint64_t keyOneIn = row->keyOneIn != 0 ? row->keyOneIn : RANDOM_KEY_RATES[rng.Below(4)];
    return {row->style, at(row->sFrom, row->sTo), at(row->giveUpFrom, row->giveUpTo), keyOneIn};
}

FixedEntropy RandomEntropy(Rng& rng) {
    FixedEntropy entropy;
    entropy.time = static_cast<std::int64_t>(rng.OneIn(4) ? rng.Next() : rng.Between(0, 4'000'000'000));
    entropy.hasCounter = !rng.OneIn(8);
    entropy.counterFirst = rng.Next();
    constexpr std::uint64_t STEPS[] = {0, 1, 1000};
    entropy.counterStep = rng.OneIn(2) ? STEPS[rng.Below(3)] : rng.Next();
    entropy.hasOsRandom = !rng.OneIn(8);
    for (std::uint8_t& b : entropy.osRandom) b = static_cast<std::uint8_t>(rng.Next());
    return entropy;
}

// One engine from start-up, with its own entropy, for a random number of ticks. Its
// dialogs answer at random and now and then deliver ticks while they are open, as a
// nested event loop does: the busy engine must ignore them entirely.
class SoakRun {
public:
    SoakRun(Rng& rng, SoakStats& stats)
        : m_rng(rng), m_stats(stats), m_game(RandomEntropy(rng), /*check=*/true),
          m_engine(*m_game.engine) {
        m_game.host.whileDialogOpen = [this](const StageReport* report) { WhileDialogOpen(report); };
    }

    // Empty, or what went wrong first.
    std::string Start() {
        std::string problem = m_game.Start();
        BeginStage();
        return problem;
    }

    std::string Tick() {
        PressKeys();
        const bool appliesS = NextTickPlays() && m_engine.Play().m_pendingKey == 'S' &&
                              !m_engine.Builder().IsComplete();
        const bool wasComplete = m_engine.Builder().IsComplete();
        const std::uint64_t stage = m_engine.StageCount();

        std::string problem = m_game.Tick();
        ++m_stats.ticks;

        if (appliesS) ++m_stats.completedWithS;
        if (m_engine.StageCount() != stage) {
            BeginStage();
        } else if (!wasComplete && !appliesS && m_engine.Builder().IsComplete()) {
            ++m_stats.grownComplete;
        }
        return problem;
    }

    std::string Where() const {
        return "stage " + std::to_string(m_engine.StageCount()) + ", play tick " +
               std::to_string(m_engine.Play().m_elapsedCycles);
    }

private:
    bool NextTickPlays() const { return m_engine.Play().m_tickCount + 1 >= FIRST_PLAY_TICK; }

    void BeginStage() {
        ++m_stats.stages;
        m_plan = PlanStage(m_rng);
    }

    void WhileDialogOpen(const StageReport* report) {
        ++m_stats.dialogs;
        if (report != nullptr) CountOutcome(report->outcome);
        if (m_rng.OneIn(4)) {
            const auto ticks = static_cast<int>(m_rng.Between(1, 4));
            m_game.host.DeliverNestedTicks(ticks);
            m_stats.nestedTicksRefused += static_cast<std::uint64_t>(ticks);
        }
        if (report == nullptr) return;
        m_game.host.answerWithOk = !m_rng.OneIn(3);
        if (report->outcome == OUTCOME_GAVE_UP && !m_game.host.answerWithOk) ++m_stats.giveUpsDismissed;
    }

    void CountOutcome(StageOutcome outcome) {
        switch (outcome) {
            case OUTCOME_GOAL: ++m_stats.goals; break;
            case OUTCOME_EXHAUSTED: ++m_stats.exhaustions; break;
            case OUTCOME_GAVE_UP: ++m_stats.giveUps; break;
        }
    }

    void Press(std::uint32_t key) { m_game.Press(key, {.shift = m_rng.OneIn(4), .ctrl = m_rng.OneIn(4)}); }

    // Random keys first, so that the plan's key, pressed last, is the one that counts.
    void PressKeys() {
        if (m_rng.OneIn(m_plan.keyOneIn)) {
            const int count = m_rng.OneIn(4) ? static_cast<int>(m_rng.Between(2, 4)) : 1;
            for (int i = 0; i < count; ++i) {
                const std::uint32_t key = RandomKey(m_rng);
                if (m_plan.RandomKeyAllowed(key)) Press(key);
            }
        }
        if (!NextTickPlays()) return;

        const PlayState& play = m_engine.Play();
        const std::int32_t next = play.m_elapsedCycles + 1;
        if (next == m_plan.sAt) Press('S');
        if (next >= m_plan.giveUpAt) {
            Press(VK_ESCAPE);
            m_plan.giveUpAt = next + static_cast<std::int32_t>(m_rng.Between(100, 3000));
        } else if (m_plan.style == StageStyle::Explore && next > m_plan.sAt &&
                   play.m_mode != MODE_MEMORY) {
            Press('W');
        } else if (m_plan.style == StageStyle::SeekGoal && m_engine.Builder().IsComplete()) {
            Press(ArrowTowardGoal());
        }
    }

    // The arrow for the next cell on the way to the goal, through the finished maze.
    std::uint32_t ArrowTowardGoal() {
        if (m_routeStage != m_engine.StageCount()) {
            FindRoutesToGoal();
            m_routeStage = m_engine.StageCount();
        }
        const CellIndex pos = m_engine.Play().m_playerPos;
        const CellIndex next = m_towardGoal[pos];
        if (next == CellUp(pos)) return VK_UP;
        if (next == CellRight(pos)) return VK_RIGHT;
        if (next == CellDown(pos)) return VK_DOWN;
        if (next == CellLeft(pos)) return VK_LEFT;
        return VK_SPACE;
    }

    // A search from the goal: for every open cell, its neighbour one step nearer the goal.
    void FindRoutesToGoal() {
        const MazeGrid& grid = m_engine.Grid();
        m_towardGoal.assign(GRID_CELLS, GOAL_CELL);
        std::vector<bool> seen(GRID_CELLS, false);
        std::vector<CellIndex> frontier{GOAL_CELL};
        seen[GOAL_CELL] = true;
        for (std::size_t i = 0; i < frontier.size(); ++i) {
            const CellIndex c = frontier[i];
            for (NeighbourFn step : DIRECTION_ORDER) {
                const CellIndex n = step(c);
                if (!seen[n] && grid.IsOpen(n)) {
                    seen[n] = true;
                    m_towardGoal[n] = c;
                    frontier.push_back(n);
                }
            }
        }
    }

    Rng& m_rng;
    SoakStats& m_stats;
    HeadlessGame m_game;
    Engine& m_engine;
    StagePlan m_plan{};
    std::vector<CellIndex> m_towardGoal;
    std::uint64_t m_routeStage = 0;  // the stage m_towardGoal was found for
};

int RunSoak(const SoakOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    Rng rng(options.seed);
    SoakStats stats;
    while (stats.ticks < options.ticks) {
        ++stats.runs;
        SoakRun run(rng, stats);
        const std::uint64_t runTicks = rng.Between(MIN_RUN_TICKS, MAX_RUN_TICKS);
        const std::uint64_t runEnd = stats.ticks + std::min(runTicks, options.ticks - stats.ticks);
        std::string problem = run.Start();
        while (problem.empty() && stats.ticks < runEnd) problem = run.Tick();
        if (!problem.empty()) {
            std::fprintf(stderr,
                         "kelmora-soak: invariant violated after tick %llu (seed %llu, run %llu, %s): %s\n",
                         static_cast<unsigned long long>(stats.ticks),
                         static_cast<unsigned long long>(options.seed),
                         static_cast<unsigned long long>(stats.runs), run.Where().c_str(),
                         problem.c_str());
            return 1;
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    std::printf("%s\n", stats.Summary(seconds.count()).c_str());
    return 0;
}

}  // namespace
}  // namespace kelmora

int main(int argc, char** argv) {
    kelmora::SoakOptions options;
    std::string error;
    if (!kelmora::ParseSoakOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kelmora-soak: %s\n", error.c_str());
        return 2;
    }
    return kelmora::RunSoak(options);
}
