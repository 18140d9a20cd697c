// The real main window as the game makes it (frame, view and engine), owned by the caller
// and ticked by a CallerClock in place of the game's timer, held at first: only the
// caller's ticks run until it lets the clock run.
#pragma once

#include <memory>

#include "app/mainfrm.h"
#include "random/entropy.h"
#include "tests/window_harness/caller_clock.h"

namespace kelmora {

class WindowHarness {
public:
    // The game draws its random numbers from entropy, which must outlive the harness.
    explicit WindowHarness(EntropySource& entropy);
    ~WindowHarness();

    // Sets up the view as the game does (the first stage and the title); false if it cannot
    // start. The game's start period is then Clock().Period().
    bool Create();
    // Sizes and shows the window; false if the window system has not exposed it within
    // timeoutMs, while the event loop ran.
    bool Show(int width, int height, int timeoutMs = 5000);

    CMainFrame& Frame() { return *m_frame; }
    CChildView& View() { return m_frame->View(); }
    CallerClock& Clock() { return m_clock; }
    void Ticks(int count) { m_clock.Tick(count); }

private:
    CallerClock m_clock;  // outlives the frame that it ticks
    std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace kelmora
