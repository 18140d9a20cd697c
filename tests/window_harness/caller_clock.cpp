/*
 * Ticks come from direct calls to Tick or from the real timer, both ending in Deliver; the mode
 * decides only whether Start may arm that timer.
 */
#include "tests/window_harness/caller_clock.h"

namespace kelmora {

CallerClock::CallerClock() {
    m_timer.Connect([this] { Deliver(); });
}

CallerClock::~CallerClock() = default;

void CallerClock::Start(int periodMs) {
    m_period = periodMs;
    if (m_mode == Mode::HeldUntilRestarted) m_mode = Mode::Running;
    if (m_mode == Mode::Running) m_timer.Start(periodMs);
}

void CallerClock::Stop() {
    // The mode is kept, so a running clock ticks again at the next Start.
    m_period = 0;
    m_timer.Stop();
}

void CallerClock::Tick(int count) {
    for (int i = 0; i < count; ++i) Deliver();
}

void CallerClock::Hold() {
    m_mode = Mode::Held;
    m_timer.Stop();
}

void CallerClock::HoldUntilRestarted() {
    m_mode = Mode::HeldUntilRestarted;
    m_timer.Stop();
}

void CallerClock::Run(int periodMs) {
    m_mode = Mode::Running;
    m_period = periodMs;
    m_timer.Start(periodMs);
}

}  // namespace kelmora
