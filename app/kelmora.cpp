// The application object and the program's entry: one main window, then Qt's event loop.
#include "app/kelmora.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/mainfrm.h"
#include "kelmora_version.h"

namespace kelmora {
namespace {

// How long a termination signal waits for the window to close before it ends
// the process the signal's own way: a tick blocked on a display server that no
// longer answers (stopped, or gone without closing its socket) never returns to
// the event loop. The game keeps nothing, so nothing is lost.
constexpr std::chrono::milliseconds CLOSE_GRACE{2000};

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
void WatchForStuckClose() {
    char byte = 0;
    while (read(g_watchdogPipe[0], &byte, 1) < 0 && errno == EINTR) {}
    std::this_thread::sleep_for(CLOSE_GRACE);
    const int signal = static_cast<unsigned char>(byte);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

CKelmoraApp::CKelmoraApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Kelmora"));
    setApplicationVersion(QStringLiteral(KELMORA_VERSION));
    setDesktopFileName(QStringLiteral(KELMORA_APP_ID));
    CloseOnTerminationSignals();
}

void CKelmoraApp::CloseOnTerminationSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_watchdogPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = read(g_signalPipe[0], &byte, 1);
        closeAllWindows();
    });
    std::thread(WatchForStuckClose).detach();
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool CKelmoraApp::InitInstance() {
    // The frame deletes itself when its window closes; the last window closing ends the loop.
    auto frame = std::make_unique<CMainFrame>(m_entropy);
    if (!frame->OnCreate()) return false;
    CMainFrame* shown = frame.release();
    shown->show();
    shown->activateWindow();
    return true;
}

}  // namespace kelmora

// Qt takes its own arguments; the game has none, and ignores anything else.
int main(int argc, char** argv) {
    kelmora::CKelmoraApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    const int code = app.exec();
    // Qt's Wayland client can deadlock stopping its event thread when the
    // application object goes, leaving a process with no window: 7 exits in 140
    // on Qt 6.4, 8 in 140 on Qt 6.8. The game keeps nothing, so on Wayland it ends here.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
