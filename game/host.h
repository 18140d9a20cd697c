// What the engine asks of the program that hosts it: timer, dialogs, painting, the title overlay.
#pragma once

#include "game/stage_report.h"

namespace kelmora {

class GameHost {
public:
    virtual ~GameHost() = default;

    // The game timer: one periodic tick that calls Engine::OnTimer.
    virtual void StopTimer() = 0;
    virtual void StartTimer(int periodMs) = 0;

    // Modal dialogs. Ticks that arrive while one is open must still reach
    // OnTimer, which ignores them. True when the result dialog closed with OK;
    // false when it was dismissed or could not be shown.
    virtual bool RunStageResultDialog(const StageReport& report) = 0;
    virtual void RunAuthorNotesDialog() = 0;
    virtual void RunVersionDialog() = 0;

    // Repaints the game view at once.
    virtual void RepaintView() = 0;

    // The title overlay shown during the first ticks.
    virtual bool TitleExists() = 0;
    virtual void RepaintTitle() = 0;
    virtual void MinimiseTitle() = 0;
    virtual void DestroyTitle() = 0;
};

}  // namespace kelmora
