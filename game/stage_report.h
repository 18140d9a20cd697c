// How a stage ended and the four numbers the result dialog shows for it.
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

}  // namespace kelmora
