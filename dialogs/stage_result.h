// What the stage result dialog shows: the outcome's two message lines and four numbers.
#pragma once

#include <cstdint>

namespace kelmora {

enum StageOutcome : int {
    OUTCOME_GOAL = 0,       // the goal was reached
    OUTCOME_GAVE_UP = 1,    // Esc was applied
    OUTCOME_EXHAUSTED = 2,  // the hit points ran out
};
inline constexpr int OUTCOME_COUNT = 3;

struct StageReport {
    StageOutcome outcome;
    std::int32_t elapsed;          // play ticks of the stage
    std::int32_t skipped;          // the elapsed count when S last completed the maze
    std::int32_t currentHp;        // hit points at the end of the stage, possibly 0
    std::int32_t nextStageAliens;  // always the alien count
};

// Message lines by outcome, UTF-8.
extern const char* const STAGE_MESSAGES_JA[OUTCOME_COUNT];
extern const char* const STAGE_MESSAGES_EN[OUTCOME_COUNT];

}  // namespace kelmora
