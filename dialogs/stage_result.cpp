// The stage result messages, one Japanese and one English line per outcome.
#include "dialogs/stage_result.h"

#include <iterator>

namespace kelmora {
namespace {

struct OutcomeMessage {
    StageOutcome outcome;
    StageMessage lines;
};

constexpr OutcomeMessage STAGE_MESSAGES[] = {
    {OUTCOME_GOAL, {"ようやった。さあ、次行こうか！", "You Win! Let's Go To Next Stage."}},
    {OUTCOME_GAVE_UP, {"あきらめるな。まだまだだ！", "Neverrrr, Give Up! Go To Next."}},
    {OUTCOME_EXHAUSTED, {"遊びの時間は終わらない。", "Playing Time Never Ends."}},
};
static_assert(std::size(STAGE_MESSAGES) == OUTCOME_COUNT);

}  // namespace

const StageMessage* FindStageMessage(StageOutcome outcome) {
    for (const OutcomeMessage& row : STAGE_MESSAGES) {
        if (row.outcome == outcome) return &row.lines;
    }
    return nullptr;
}

}  // namespace kelmora
