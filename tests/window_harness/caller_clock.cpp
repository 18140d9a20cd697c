#include "tests/window_harness/caller_clock.h"

namespace kelmora {

CallerClock::CallerClock() {
    m_timer.setTimerType(Qt::PreciseTimer);  // as the game's own
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Deliver(); });
}

CallerClock::~CallerClock() { m_timer.stop(); }

void CallerClock::Start(int periodMs) {
    m_period = periodMs;
    if (m_mode == Mode::HeldUntilRestarted) m_mode = Mode::Running;
    if (m_mode == Mode::Running) m_timer.start(periodMs);
}

void CallerClock::Stop() {
    m_period = 0;
    m_timer.stop();
}

void CallerClock::Tick(int count) {
    for (int i = 0; i < count; ++i) Deliver();
}

void CallerClock::Hold() {
    m_mode = Mode::Held;
    m_timer.stop();
}

void CallerClock::HoldUntilRestarted() {
    m_mode = Mode::HeldUntilRestarted;
    m_timer.stop();
}

void CallerClock::Run(int periodMs) {
    m_mode = Mode::Running;
    m_period = periodMs;
    m_timer.start(periodMs);
}

}  // namespace kelmora
