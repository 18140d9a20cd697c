// The real main window with fixed entropy, driven tick by tick while keys arrive as real key
// events, then shown for a screenshot: what window_matches_sim.py compares with kelmora-sim's
// frame.
//
// usage: kelmora-scripted-window [--backing-store] WIDTH HEIGHT TICKS SHOT.ppm
// [TICK:XDOTOOL-KEY]...
//        kelmora-scripted-window [--backing-store] --pause TICK[,TICK]... WIDTH HEIGHT TICKS
//        [TICK:KEY]...
// WIDTH x HEIGHT is the window's size in Qt's (logical) pixels; a key T:NAME is pressed
// after tick T - 1. With --backing-store the view draws through Qt's backing store even
// where it has a Wayland surface of its own.
//
// The first form is for X11: keys with xdotool, the screenshot with ImageMagick's import;
// it prints the window's size in device pixels. The second works on any platform (on
// Wayland, where a client can neither send itself key events nor read the screen): the
// driver on the other end of stdin and stdout sends the keys through the compositor and
// takes the screenshots. Each step is a line on stdout, and the window goes on once a line
// comes back on stdin (its content does not matter):
//   shown WxH          the window is up, WxH its size in device pixels
//   key T NAME         press NAME now (no answer needed: the window waits for the key)
//   ready T WxH        tick T has been drawn; the window shows it until the answer
// Between ticks, the event loop runs for a tick period, as in play.
// Exit 1 on any failure.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "headless/headless_host.h"
#include "tests/window_harness/window_harness.h"

using namespace kelmora;

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "scripted window: %s\n", what);
    return 1;
}

bool Run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args) == 0;
}

// Lets the event loop deliver whatever the window system sent, until done() or a timeout,
// a minute by default: a loaded machine's compositor may take seconds for a key.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

constexpr int kTickMs = 20;  // the game's tick period at the start of a stage

// Runs the event loop for a while, so that what was painted reaches the window system.
void ProcessFor(int ms) {
    ProcessUntil([] { return false; }, ms);
}

// Lines from the driver on stdin, read while the event loop keeps running, so that the
// window keeps answering the compositor while it waits.
class Driver {
public:
    Driver() : m_notifier(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { Read(); });
    }

    // Prints the line, then waits for the answer; false at the end of stdin or after a minute.
    bool Ask(const std::string& line) {
        Say(line);
        ProcessUntil([this] { return m_lines > 0 || m_closed; }, 60000);
        if (m_lines == 0) return false;
        --m_lines;
        return true;
    }

    static void Say(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

private:
    void Read() {
        char buffer[256];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            m_closed = true;
            m_notifier.setEnabled(false);
            return;
        }
        for (ssize_t i = 0; i < count; ++i) m_lines += buffer[i] == '\n';
    }

    QSocketNotifier m_notifier;
    int m_lines = 0;
    bool m_closed = false;
};

// Has the key pressed (by the driver, or with xdotool) and waits until the game has it
// pending. Once only: a key that the window system delivered and the game lost is the
// game's fault. (On Wayland, Qt makes the window its focus window one round trip after
// wl_keyboard.enter; under load mutter sent a key in between, and Qt handed it to the main
// frame with no focus widget, not to the view.)
bool PressAndWaitForIt(CChildView& view, bool driven, int tick, const QString& key) {
    if (driven) {
        Driver::Say("key " + std::to_string(tick) + " " + key.toStdString());
    } else if (!Run("xdotool", {"key", key})) {
        return false;
    }
    return ProcessUntil([&] { return view.Game().Play().m_pendingKey != 0; });
}

// The frame as last shown, in device pixels (on its own Wayland surface, perhaps at a
// fractional scale that Qt itself does not use).
std::string DeviceSize(CChildView& view) {
    FramePresenter& presenter = view.Presenter();
    return std::to_string(presenter.DeviceWidth()) + "x" + std::to_string(presenter.DeviceHeight());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::set<int> pauses;
    int first = 1;
    const bool backingStore = argc > first && std::string(argv[first]) == "--backing-store";
    if (backingStore) ++first;
    const bool driven = argc > first + 1 && std::string(argv[first]) == "--pause";
    if (driven) {
        for (const QString& tick : QString::fromLocal8Bit(argv[first + 1]).split(','))
            pauses.insert(tick.toInt());
        first += 2;
    }
    const int keysFrom = first + (driven ? 3 : 4);
    if (argc < keysFrom) {
        return Fail(
            "usage: WIDTH HEIGHT TICKS SHOT.ppm [TICK:KEY]... or --pause TICKS WIDTH HEIGHT TICKS "
            "[TICK:KEY]...");
    }
    const int width = std::atoi(argv[first]), height = std::atoi(argv[first + 1]),
              ticks = std::atoi(argv[first + 2]);
    const QString shot = driven ? QString() : QString::fromLocal8Bit(argv[first + 3]);
    std::map<int, QString> keys;
    for (int i = keysFrom; i < argc; ++i) {
        const std::string key = argv[i];
        const std::size_t colon = key.find(':');
        if (colon == std::string::npos) return Fail("a key is TICK:NAME");
        keys[std::atoi(key.substr(0, colon).c_str())] =
            QString::fromStdString(key.substr(colon + 1));
    }

    FixedEntropy entropy;            // kelmora-sim's defaults
    WindowHarness harness(entropy);  // its clock stays held: only our own ticks run
    if (!harness.Create()) return Fail("the window cannot be made");
    CChildView& view = harness.View();
    view.Presenter().AllowOwnSurface(!backingStore);
    harness.Frame().move(0, 0);
    if (!harness.Show(width, height)) return Fail("never exposed");
    const QString window = QString::number(harness.Frame().winId());
    std::unique_ptr<Driver> driver;
    if (driven) {
        driver = std::make_unique<Driver>();
        ProcessFor(200);
        // The keys reach the window only once it has the keyboard focus, which a loaded
        // compositor may give it well after it is shown.
        if (!ProcessUntil([&] { return harness.Frame().isActiveWindow(); })) {
            return Fail("the window never had the keyboard focus");
        }
        if (!driver->Ask("shown " + DeviceSize(view))) return Fail("no answer from the driver");
    } else if (!Run("xdotool", {"windowfocus", "--sync", window})) {
        return Fail("xdotool windowfocus failed");
    }

    for (int tick = 1; tick <= ticks; ++tick) {
        if (const auto key = keys.find(tick); key != keys.end()) {
            if (!PressAndWaitForIt(view, driven, tick, key->second)) {
                const std::string lost = "the key " + key->second.toStdString() + " of tick " +
                                         std::to_string(tick) + " never reached the game";
                return Fail(lost.c_str());
            }
        }
        harness.Ticks(1);
        // As in play, each tick's picture goes to the window system before the next tick:
        // the compositor then still holds the last buffer when the next one is drawn.
        if (driven) ProcessFor(kTickMs);
        if (pauses.count(tick)) {
            ProcessFor(300);
            if (!driver->Ask("ready " + std::to_string(tick) + " " + DeviceSize(view))) {
                return Fail("no answer from the driver");
            }
        }
    }
    if (driven) return 0;
    QApplication::processEvents();
    std::printf("%s\n", DeviceSize(view).c_str());
    std::fflush(stdout);
    if (!Run("import", {"-window", window, "-depth", "8", "ppm:" + shot}))
        return Fail("import failed");
    return 0;
}
