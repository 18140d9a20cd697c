// The two message lines the stage result dialog shows for each outcome.
#pragma once

#include "game/stage_report.h"

namespace kelmora {

// An outcome's message lines, UTF-8.
struct StageMessage {
    const char* japanese;
    const char* english;
};

// The lines of the outcome, found by its value; null for a value that no outcome has
// (one cast from a wrong number), so that nothing reads past the table.
const StageMessage* FindStageMessage(StageOutcome outcome);

}  // namespace kelmora
