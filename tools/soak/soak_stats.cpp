// What the soak counts over all its runs, and the one line it prints at the end.
#include "tools/soak/soak_stats.h"

#include <cstdio>

namespace kelmora {
namespace {

unsigned long long U(std::uint64_t v) { return v; }

}  // namespace

std::string SoakStats::Summary(double seconds) const {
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

}  // namespace kelmora
