// The stage result messages, one Japanese and one English line per outcome.
#include "dialogs/stage_result.h"

namespace kelmora {

const char* const STAGE_MESSAGES_JA[OUTCOME_COUNT] = {
    "ようやった。さあ、次行こうか！",  // OUTCOME_GOAL
    "あきらめるな。まだまだだ！",      // OUTCOME_GAVE_UP
    "遊びの時間は終わらない。",        // OUTCOME_EXHAUSTED
};

const char* const STAGE_MESSAGES_EN[OUTCOME_COUNT] = {
    "You Win! Let's Go To Next Stage.",  // OUTCOME_GOAL
    "Neverrrr, Give Up! Go To Next.",    // OUTCOME_GAVE_UP
    "Playing Time Never Ends.",          // OUTCOME_EXHAUSTED
};

}  // namespace kelmora
