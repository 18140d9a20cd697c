// What runs the game's ticks: the view starts it at the engine's period and stops it as the
// engine asks, and it calls the view's tick at that period. The game's own is a QTimer; a
// test or a benchmark can hand the view one that it drives itself.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

namespace kelmora {

class TickSource {
public:
    virtual ~TickSource() = default;

    // Ticks every periodMs from now on, in place of any earlier period.
    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
    // The period last started, 0 once stopped.
    virtual int Period() const = 0;

    // What each tick calls: set by the view the source drives, cleared when the view goes.
    void Connect(std::function<void()> onTick) { m_onTick = std::move(onTick); }

protected:
    void Deliver() const {
        if (m_onTick) m_onTick();
    }

private:
    std::function<void()> m_onTick;
};

// The game's: a precise QTimer, whose timer events run the ticks.
class TimerTickSource final : public TickSource {
public:
    explicit TimerTickSource(QObject* parent = nullptr) : m_timer(parent) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Deliver(); });
    }
    ~TimerTickSource() override { m_timer.stop(); }

    void Start(int periodMs) override { m_timer.start(periodMs); }
    void Stop() override { m_timer.stop(); }
    int Period() const override { return m_timer.isActive() ? m_timer.interval() : 0; }
    // The object that receives the timer events, for a profiler that times them.
    const QObject& Timer() const { return m_timer; }

private:
    QTimer m_timer;
};

}  // namespace kelmora
