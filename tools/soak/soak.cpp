// kelmora-soak: millions of ticks of the real engine under a seeded random driver, checked after
// every tick.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "headless/command_line.h"
#include "tools/soak/soak_run.h"

namespace kelmora {
namespace {

// Parses two numeric options, then plays one simulated run after another until the requested ticks
// are spent. All runs share one generator, seeded from the options, and one set of counters; each
// run adds its ticks there, and the loop reads its own progress from them. The first problem a run
// reports ends the program with exit code 1 and its position on stderr. Bad options give 2, and a
// completed soak prints one summary line and gives 0.
constexpr std::uint64_t DEFAULT_TICKS = 10'000'000;
constexpr std::uint64_t DEFAULT_SEED = 0x6b656c6d6f7261;  // "kelmora"
constexpr std::uint64_t MIN_RUN_TICKS = 20'000;
constexpr std::uint64_t MAX_RUN_TICKS = 400'000;
constexpr std::uint64_t MAX_NUMBER = std::numeric_limits<std::uint64_t>::max();

struct SoakOptions {
    std::uint64_t ticks = DEFAULT_TICKS;
    std::uint64_t seed = DEFAULT_SEED;
};

constexpr CommandOption<SoakOptions> SOAK_OPTIONS[] = {
    {"--ticks", "N", "ticks to run in all",
     [](SoakOptions& o, const std::string& v, std::string& e) {
         return ParseWholeNumber(v, o.ticks, MAX_NUMBER, e);
     }},
    {"--seed", "S", "the seed of the random driver and its runs",
     [](SoakOptions& o, const std::string& v, std::string& e) {
         return ParseWholeNumber(v, o.seed, MAX_NUMBER, e);
     }},
};

int RunSoak(const SoakOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    Rng rng(options.seed);
    SoakStats stats;
    while (stats.ticks < options.ticks) {
        ++stats.runs;
        // Constructing the run already draws its entropy from rng, before the run length is drawn.
        // Swapping the two would change what a given seed plays.
        SoakRun run(rng, stats);
        const std::uint64_t runTicks = rng.Between(MIN_RUN_TICKS, MAX_RUN_TICKS);
        // Cuts the last run to what is left: at 9,900,000 of 10,000,000 ticks, a draw of 250,000
        // still ends at 10,000,000. The total affects no draw, so a larger one replays the same
        // earlier runs.
        const std::uint64_t runEnd = stats.ticks + std::min(runTicks, options.ticks - stats.ticks);
        std::string problem = run.Start();
        while (problem.empty() && stats.ticks < runEnd) problem = run.Tick();
        if (!problem.empty()) {
            std::fprintf(
                stderr,
                "kelmora-soak: invariant violated after tick %llu (seed %llu, run %llu, %s): %s\n",
                static_cast<unsigned long long>(stats.ticks),
                static_cast<unsigned long long>(options.seed),
                static_cast<unsigned long long>(stats.runs), run.Where().c_str(), problem.c_str());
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
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kelmora::FormatUsage("kelmora-soak", kelmora::SOAK_OPTIONS).c_str(), stdout);
        return 0;
    }
    kelmora::SoakOptions options;
    std::string error;
    if (!kelmora::ParseCommandLine(argc, argv, kelmora::SOAK_OPTIONS, options, error)) {
        std::fprintf(stderr, "kelmora-soak: %s\n", error.c_str());
        return 2;
    }
    return kelmora::RunSoak(options);
}
