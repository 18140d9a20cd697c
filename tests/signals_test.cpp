// What the termination signals and a closed pipe do to the game, each in a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <thread>

#include "app/signals.h"

namespace kelmora {
namespace {

using Clock = std::chrono::steady_clock;

int g_argc = 1;
char g_name[] = "signals_test";
char* g_argv[] = {g_name, nullptr};

// Runs the event loop until the window has closed, for a second at most.
bool ClosesWithinASecond(QApplication& app, const QWidget& window) {
    QElapsedTimer waited;
    waited.start();
    while (window.isVisible() && waited.elapsed() < 1000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    return !window.isVisible();
}

class Signals : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each closes the window as its close box does, well before the watchdog's grace is up.
TEST_P(Signals, CloseTheWindow) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            QApplication app(g_argc, g_argv);
            QWidget window;
            window.show();
            CloseWindowsOnTerminationSignals();
            raise(signal);
            _exit(ClosesWithinASecond(app, window) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string SignalName(const ::testing::TestParamInfo<int>& signal) {
    return signal.param == SIGTERM ? "SIGTERM" : signal.param == SIGINT ? "SIGINT" : "SIGHUP";
}

INSTANTIATE_TEST_SUITE_P(Termination, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         SignalName);

// A close that never comes (the event loop never runs again): the grace, two seconds, then
// the signal's own way, so the parent sees the process killed by it.
TEST(SignalWatchdog, EndsAStuckProcessTheSignalsWayAfterTwoSeconds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Clock::time_point start = Clock::now();
    EXPECT_EXIT(
        {
            QApplication app(g_argc, g_argv);
            CloseWindowsOnTerminationSignals();
            raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(took.count(), 1900);
    EXPECT_LT(took.count(), 9000);
}

// Under nohup SIGHUP comes ignored, and must stay so: neither the window closes nor the
// watchdog ends the process.
TEST(SignalsIgnoredAtStart, StayIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            QApplication app(g_argc, g_argv);
            QWidget window;
            window.show();
            CloseWindowsOnTerminationSignals(std::chrono::milliseconds(100));
            raise(SIGHUP);
            const bool closed = ClosesWithinASecond(app, window);
            _exit(closed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A write to a pipe nobody reads (stderr, say) fails instead of ending the game.
TEST(BrokenPipes, EndNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IgnoreBrokenPipes();
            int ends[2];
            if (pipe(ends) != 0) _exit(2);
            close(ends[0]);
            const ssize_t written = write(ends[1], "x", 1);
            _exit(written < 0 && errno == EPIPE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelmora
