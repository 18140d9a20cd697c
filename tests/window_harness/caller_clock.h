// A tick source for tests and benchmarks: the game starts and stops it as it would its timer,
// but it ticks only when the caller says, until the caller lets it run on a real timer.
#pragma once

#include <QObject>

#include "view/tick_source.h"

namespace kelmora {

class CallerClock final : public TickSource {
public:
    CallerClock();
    ~CallerClock() override;

    // What the game asks: while held these only record the period.
    void Start(int periodMs) override;
    void Stop() override;
    int Period() const override { return m_period; }

    // count ticks now, whether held or running.
    void Tick(int count = 1);
    // Only Tick runs ticks from now on (the state it starts in).
    void Hold();
    // Held until the game next starts it (a new stage or a new tick period); from then on it
    // runs as the game's own timer would.
    void HoldUntilRestarted();
    // Ticks from a real timer every periodMs from now on, as the game's own timer would,
    // until the game asks for another period or stops it.
    void Run(int periodMs);
    bool Running() const { return m_mode == Mode::Running; }

    // The object that receives the timer events of the ticks while running, for a
    // profiler that times them.
    const QObject& Timer() const { return m_timer.Timer(); }

private:
    enum class Mode { Held, HeldUntilRestarted, Running };
    Mode m_mode = Mode::Held;
    int m_period = 0;
    TimerTickSource m_timer;  // the game's own kind, for running
};

}  // namespace kelmora
