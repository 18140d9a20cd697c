// The signals the game answers: termination signals close the window, a closed pipe ends nothing.
#include "app/signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <thread>

namespace kelmora {
namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler: one to the event loop, one to the watchdog thread.
int g_signalPipe[2] = {-1, -1};
int g_watchdogPipe[2] = {-1, -1};

void OnTerminationSignal(int signal) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
    written = write(g_watchdogPipe[1], &byte, 1);
}

// Waits for a signal, then for the grace, then ends the process as the signal
// would have without a handler.
void WatchForStuckClose(std::chrono::milliseconds grace) {
    char byte = 0;
    while (read(g_watchdogPipe[0], &byte, 1) < 0 && errno == EINTR) {}
    std::this_thread::sleep_for(grace);
    const int signal = static_cast<unsigned char>(byte);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

bool IgnoredAtStart(int signal) {
    struct sigaction now = {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void CloseWindowsOnTerminationSignals(std::chrono::milliseconds grace) {
    static bool handled = false;
    if (handled) return;
    handled = true;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_watchdogPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = read(g_signalPipe[0], &byte, 1);
        QApplication::closeAllWindows();
    });
    std::thread(WatchForStuckClose, grace).detach();
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : TERMINATION_SIGNALS) {
        if (!IgnoredAtStart(signal)) sigaction(signal, &action, nullptr);
    }
}

}  // namespace kelmora
