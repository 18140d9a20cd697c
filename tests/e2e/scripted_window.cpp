// The real main window with fixed entropy, ticked and keyed by a script or a driver: what
// window_matches_sim.py and window_table.py compare with kelmora-sim's frame.
//
// usage: kelmora-scripted-window [--backing-store] WIDTH HEIGHT TICKS SHOT.ppm
// [TICK:XDOTOOL-KEY]...
//        kelmora-scripted-window [--backing-store] --pause TICK[,TICK]... WIDTH HEIGHT TICKS
//        [TICK:KEY]...
//        kelmora-scripted-window [--backing-store] --serve WIDTH HEIGHT
// WIDTH x HEIGHT is the window's size in Qt's (logical) pixels; a key T:NAME is pressed
// after tick T - 1. With --backing-store the view draws through Qt's backing store even
// where it has a Wayland surface of its own.
//
// The first form is for X11: keys with xdotool, the screenshot with ImageMagick's import;
// it prints the window's size in device pixels. The others work on any platform (on
// Wayland, where a client can neither send itself key events nor read the screen): the
// driver on the other end of stdin and stdout presses the keys through the compositor and
// takes the screenshots. Exit 1 on any failure.
//
// --pause: each step is a line on stdout, and the window goes on once a line comes back
// on stdin (its content does not matter):
//   shown WxH          the window is up, WxH its size in device pixels
//   key T NAME         press NAME now (no answer needed: the window waits for the key)
//   ready T WxH        tick T has been drawn; the window shows it until the answer
// Between ticks, the event loop runs for a tick period, as in play.
//
// --serve: the driver also changes the window's size and state, or has the compositor
// change them, between the commands it sends, one a line. The first line, before any
// command, is "shown" once the window is up and has the keyboard focus; each command is
// answered with one line, its first word the command's:
//   ticks N          N ticks, the event loop run for a tick period after each, as in play
//                    answer: ticks T (T the ticks run so far)
//   key NAME         a key event for the view from Qt itself, whatever has the keyboard
//                    focus, read before tick T + 1 (kelmora-sim's --key T+1:NAME)
//                    answer: key T
//   press NAME       the driver is to press the key through the compositor, asked with a
//                    line "press NAME", once: a lost key fails
//                    answer: key T, once the game has it
//   size W H         the window resized by the program, as a client may (not while
//                    maximised or fullscreen)
//   state S          the window asks to be normal, maximized, fullscreen or minimized
//   where            after the events that came: at T EXPOSED X Y W H RATIO DW DH PATH,
//                    the view's rectangle in the window's surface in logical pixels
//                    (Qt's title bar, where Qt draws one, lies above it), Qt's pixel
//                    ratio, the frame last shown in device pixels and the way it went
//                    ("own" or "qt")
//   mark TEXT        TEXT written to stderr as a line of its own, between whatever else
//                    goes there (WAYLAND_DEBUG's requests)
// At the end of stdin the program ends.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QSocketNotifier>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "headless/headless_host.h"
#include "tests/window_harness/window_harness.h"

using namespace kelmora;

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "scripted window: %s\n", what.c_str());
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

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Has the key pressed (by the driver, asked with the line ask, or without one with
// xdotool) and waits until the game has it pending. Once only: a key that the window system
// delivered and the game lost is the game's fault. (On Wayland, Qt makes the window its
// focus window one round trip after wl_keyboard.enter; under load mutter sent a key in
// between, and Qt handed it to the main frame with no focus widget, not to the view.)
bool PressAndWaitForIt(CChildView& view, const std::string& ask, const QString& key) {
    if (!ask.empty()) {
        Say(ask);
    } else if (!Run("xdotool", {"key", key})) {
        return false;
    }
    return ProcessUntil([&] { return view.Game().Play().m_pendingKey != 0; });
}

std::string Lost(int tick, const QString& key) {
    return "the key " + key.toStdString() + " of tick " + std::to_string(tick) +
           " never reached the game";
}

// The frame as last shown, in device pixels (on its own Wayland surface, perhaps at a
// fractional scale that Qt itself does not use).
std::string DeviceSize(CChildView& view) {
    FramePresenter& presenter = view.Presenter();
    return std::to_string(presenter.DeviceWidth()) + "x" + std::to_string(presenter.DeviceHeight());
}

// The first form: the whole script at once, under X11.
int RunScript(WindowHarness& harness, int ticks, const std::map<int, QString>& keys,
              const QString& shot) {
    CChildView& view = harness.View();
    const QString window = QString::number(harness.Frame().winId());
    if (!Run("xdotool", {"windowfocus", "--sync", window}))
        return Fail("xdotool windowfocus failed");
    for (int tick = 1; tick <= ticks; ++tick) {
        if (const auto key = keys.find(tick); key != keys.end()) {
            if (!PressAndWaitForIt(view, "", key->second)) return Fail(Lost(tick, key->second));
        }
        harness.Ticks(1);
    }
    QApplication::processEvents();
    Say(DeviceSize(view));
    if (!Run("import", {"-window", window, "-depth", "8", "ppm:" + shot}))
        return Fail("import failed");
    return 0;
}

// Lines from the driver on stdin, read while the event loop keeps running, so that the
// window keeps answering the compositor while it waits.
class Lines {
public:
    Lines() : m_notifier(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { Read(); });
    }

    // The next line; false at the end of stdin or after the timeout.
    bool Next(std::string& line, int timeoutMs = INT32_MAX) {
        ProcessUntil([this] { return !m_lines.empty() || m_closed; }, timeoutMs);
        if (m_lines.empty()) return false;
        line = m_lines.substr(0, m_lines.find('\n'));
        m_lines.erase(0, line.size() + 1);
        return true;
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
        m_pending.append(buffer, static_cast<std::size_t>(count));
        const std::size_t end = m_pending.rfind('\n');
        if (end == std::string::npos) return;
        m_lines += m_pending.substr(0, end + 1);
        m_pending.erase(0, end + 1);
    }

    QSocketNotifier m_notifier;
    std::string m_pending;  // read, not yet a whole line
    std::string m_lines;    // whole lines not yet taken
    bool m_closed = false;
};

// The second form: the script, paused at the given ticks until the driver answers.
int RunPaused(WindowHarness& harness, Lines& driver, int ticks, const std::map<int, QString>& keys,
              const std::set<int>& pauses) {
    CChildView& view = harness.View();
    std::string answer;
    Say("shown " + DeviceSize(view));
    if (!driver.Next(answer, 60000)) return Fail("no answer from the driver");
    for (int tick = 1; tick <= ticks; ++tick) {
        if (const auto key = keys.find(tick); key != keys.end()) {
            const std::string ask = "key " + std::to_string(tick) + " " + key->second.toStdString();
            if (!PressAndWaitForIt(view, ask, key->second)) return Fail(Lost(tick, key->second));
        }
        harness.Ticks(1);
        // As in play, each tick's picture goes to the window system before the next tick:
        // the compositor then still holds the last buffer when the next one is drawn.
        ProcessFor(kTickMs);
        if (pauses.count(tick) != 0) {
            ProcessFor(300);
            Say("ready " + std::to_string(tick) + " " + DeviceSize(view));
            if (!driver.Next(answer, 60000)) return Fail("no answer from the driver");
        }
    }
    return 0;
}

// The third form: commands from the driver, one a line.
class Server {
public:
    Server(WindowHarness& harness, Lines& driver) : m_harness(harness), m_driver(driver) {}

    // Serves until the end of stdin; the exit code.
    int Serve() {
        std::string line;
        while (m_driver.Next(line)) {
            if (!Do(line)) return Fail("cannot do \"" + line + "\"");
        }
        return 0;
    }

private:
    bool Do(const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        CMainFrame& frame = m_harness.Frame();
        if (command == "ticks") {
            int count = 0;
            words >> count;
            for (int i = 0; i < count; ++i) {
                m_harness.Ticks(1);
                ++m_ticks;
                ProcessFor(kTickMs);
            }
            Say("ticks " + std::to_string(m_ticks));
        } else if (command == "key" || command == "press") {
            std::string name;
            words >> name;
            if (name.empty()) return false;
            if (command == "key") {
                SendKey(QString::fromStdString(name));
            } else if (!PressAndWaitForIt(m_harness.View(), "press " + name,
                                          QString::fromStdString(name))) {
                Fail(Lost(m_ticks + 1, QString::fromStdString(name)));
                return false;
            }
            Say("key " + std::to_string(m_ticks));
        } else if (command == "size") {
            int width = 0, height = 0;
            words >> width >> height;
            if (width <= 0 || height <= 0) return false;
            frame.resize(width, height);
            Say("size");
        } else if (command == "state") {
            std::string state;
            words >> state;
            if (!SetState(state)) return false;
            Say("state");
        } else if (command == "where") {
            ProcessFor(kTickMs);
            Say(Where());
        } else if (command == "mark") {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            Say("mark");
        } else {
            return false;
        }
        return true;
    }

    // A key press and release of a digit or a letter, as Qt delivers them, straight to the
    // view.
    void SendKey(const QString& name) {
        const int key = name.size() == 1 ? name.at(0).toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, name);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, name);
        QApplication::sendEvent(&m_harness.View(), &press);
        QApplication::sendEvent(&m_harness.View(), &release);
    }

    bool SetState(const std::string& state) {
        CMainFrame& frame = m_harness.Frame();
        if (state == "normal") {
            frame.showNormal();
        } else if (state == "maximized") {
            frame.showMaximized();
        } else if (state == "fullscreen") {
            frame.showFullScreen();
        } else if (state == "minimized") {
            frame.showMinimized();
        } else {
            return false;
        }
        return true;
    }

    std::string Where() {
        CMainFrame& frame = m_harness.Frame();
        CChildView& view = m_harness.View();
        const QWindow* window = frame.windowHandle();
        const QMargins margins = window != nullptr ? window->frameMargins() : QMargins();
        const QPoint at = view.mapTo(&frame, QPoint(0, 0)) + QPoint(margins.left(), margins.top());
        FramePresenter& presenter = view.Presenter();
        std::ostringstream out;
        out << "at " << m_ticks << ' ' << (window != nullptr && window->isExposed() ? 1 : 0) << ' '
            << at.x() << ' ' << at.y() << ' ' << view.width() << ' ' << view.height() << ' '
            << view.devicePixelRatioF() << ' ' << presenter.DeviceWidth() << ' '
            << presenter.DeviceHeight() << ' '
            << (presenter.PresentsOnItsOwnSurface() ? "own" : "qt");
        return out.str();
    }

    WindowHarness& m_harness;
    Lines& m_driver;
    int m_ticks = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int first = 1;
    const bool backingStore = argc > first && std::string(argv[first]) == "--backing-store";
    if (backingStore) ++first;
    std::set<int> pauses;
    const bool paused = argc > first + 1 && std::string(argv[first]) == "--pause";
    if (paused) {
        for (const QString& tick : QString::fromLocal8Bit(argv[first + 1]).split(','))
            pauses.insert(tick.toInt());
        first += 2;
    }
    const bool served = !paused && argc > first && std::string(argv[first]) == "--serve";
    if (served) ++first;
    const int keysFrom = first + (served ? 2 : paused ? 3 : 4);
    if (argc < keysFrom || (served && argc != keysFrom)) {
        return Fail(
            "usage: WIDTH HEIGHT TICKS SHOT.ppm [TICK:KEY]..., --pause TICK[,TICK]... WIDTH "
            "HEIGHT TICKS [TICK:KEY]... or --serve WIDTH HEIGHT (see the source)");
    }
    const int width = std::atoi(argv[first]), height = std::atoi(argv[first + 1]);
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
    harness.View().Presenter().AllowOwnSurface(!backingStore);
    harness.Frame().move(0, 0);
    if (!harness.Show(width, height)) return Fail("never exposed");
    if (!served && !paused) {
        return RunScript(harness, std::atoi(argv[first + 2]), keys,
                         QString::fromLocal8Bit(argv[first + 3]));
    }
    Lines driver;
    ProcessFor(200);
    // The keys reach the window only once it has the keyboard focus, which a loaded
    // compositor may give it well after it is shown.
    if (!ProcessUntil([&] { return harness.Frame().isActiveWindow(); })) {
        return Fail("the window never had the keyboard focus");
    }
    if (paused) return RunPaused(harness, driver, std::atoi(argv[first + 2]), keys, pauses);
    Say("shown");
    return Server(harness, driver).Serve();
}
