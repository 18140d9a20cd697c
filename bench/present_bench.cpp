// kelmora-present-bench: the real game window on a display server of its own (Xvfb, or a headless
// sway for native Wayland), ticking at a given period; ticks per second, CPU time per tick of the
// game and of the server, and where a tick's time goes.
//
// usage: kelmora-present-bench [--wayland] [--case WxH:ZOOM:PERIOD]... [--seconds S] [--growing]
// [--no-memcpy] Each case is measured after the maze is complete (S), unless --growing;
// BM_FrameMemcpy of the same frame size runs in the same process right after it, for the ratio.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <pwd.h>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_memcpy.h"
#include "headless/headless_host.h"
#include "tests/window_harness/window_harness.h"

// Allocations made on the main thread while a tick runs; everything else passes through.
namespace {
thread_local bool t_countAllocations = false;
std::uint64_t g_tickAllocations = 0;
}  // namespace
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t size) {
    if (t_countAllocations) ++g_tickAllocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (t_countAllocations) ++g_tickAllocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
    if (t_countAllocations) ++g_tickAllocations;
    return __libc_realloc(block, size);
}

namespace kelmora {
namespace {

struct Case {
    int width, height, zoom, periodMs;
};

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
double ThreadCpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
double ProcessCpu() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of every thread of a process, from the scheduler's nanosecond counts.
double ProcessCpuOf(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        if (stat >> ns) total += ns * 1e-9;
    }
    return total;
}

// A child process that ends with us, however we end; its output to /dev/null.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            int keepFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A display server of our own, big enough for the largest case: the environment
// a client needs to reach it, and its process for its CPU time.
class DisplayServer {
public:
    virtual ~DisplayServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime);
    }
    pid_t Pid() const { return m_pid; }
    bool Started() const { return !m_name.empty(); }
    const std::string& Name() const { return m_name; }

protected:
    pid_t m_pid = -1;
    std::string m_name;     // the display, or the socket
    std::string m_runtime;  // a directory of its own, removed at the end
};

// Xvfb on a free display.
class XServer : public DisplayServer {
public:
    XServer(int width, int height) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        m_pid = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen,
                       "-nolisten", "tcp"},
                      {}, pipeFds[1]);
        close(pipeFds[1]);
        char number[32] = {};
        std::size_t got = 0;
        while (m_pid > 0 && got < sizeof number - 1) {
            const ssize_t n = read(pipeFds[0], number + got, 1);
            if (n <= 0 || number[got] == '\n') break;
            ++got;
        }
        close(pipeFds[0]);
        number[got] = '\0';
        if (got > 0) m_name = std::string(":") + number;
    }
    void SetClientEnvironment() const {
        setenv("DISPLAY", m_name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
};

// A headless sway (software rendering, one output of the given size) on a socket in
// a runtime directory of its own; the game's window floats, so it keeps its size.
// sway refuses to run as root: as root it runs as the user nobody.
class SwayServer : public DisplayServer {
public:
    SwayServer(int width, int height) {
        std::string top =
            (std::filesystem::temp_directory_path() / "kelmora-bench-sway-XXXXXX").string();
        if (mkdtemp(top.data()) == nullptr) return;
        m_runtime = top;
        chmod(top.c_str(), 0755);
        const std::string config = top + "/config";
        std::FILE* f = std::fopen(config.c_str(), "w");
        if (f == nullptr) return;
        std::fprintf(f,
                     "output HEADLESS-1 resolution %dx%d position 0 0\nxwayland disable\n"
                     "for_window [title=\"^Kelmora$\"] floating enable\n",
                     width, height);
        std::fclose(f);
        std::vector<std::string> args = {"sway", "-c", config};
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || chown(top.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
                chown(config.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                return;
            }
            // A change of user clears the parent-death signal: setpriv sets it again.
            args.insert(args.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                       "--clear-groups", "--pdeathsig=TERM"});
        }
        m_pid = Spawn(args, {"HOME=" + top, "XDG_RUNTIME_DIR=" + top, "WLR_BACKENDS=headless",
                             "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
        for (int i = 0; i < 200 && m_name.empty(); ++i) {
            usleep(50000);
            for (const auto& entry : std::filesystem::directory_iterator(top)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) {
                    m_name = entry.path().string();
                }
            }
        }
    }
    void SetClientEnvironment() const {
        setenv("WAYLAND_DISPLAY", m_name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    }
};

// Where the time of each tick goes, seen from the event loop: the timer event
// that runs a tick, the paint inside it, and everything between two ticks.
struct TickClock {
    const QObject* timer = nullptr;
    const QObject* view = nullptr;
    bool measuring = false;
    int periodMs = 20;
    double tickStart = 0, tickCpuStart = 0, paintStart = 0;
    double lastTickEnd = 0, lastTickEndCpu = 0, lastTickStart = 0;
    // Sums over the measured ticks.
    std::uint64_t ticks = 0, paints = 0, gaps = 0;
    double tickWall = 0, tickCpu = 0, paintWall = 0, gapWall = 0, gapCpu = 0, late = 0;

    void Reset() { *this = TickClock{timer, view, measuring, periodMs}; }
};

class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    TickClock clock;

    bool notify(QObject* receiver, QEvent* event) override {
        TickClock& c = clock;
        if (!c.measuring) return QApplication::notify(receiver, event);
        if (receiver == c.timer && event->type() == QEvent::Timer) {
            const double start = Now(), cpu = ThreadCpu();
            if (c.lastTickEnd > 0) {
                ++c.gaps;
                c.gapWall += start - c.lastTickEnd;
                c.gapCpu += cpu - c.lastTickEndCpu;
                c.late += std::max(0.0, start - (c.lastTickStart + c.periodMs * 1e-3));
            }
            t_countAllocations = true;
            const bool result = QApplication::notify(receiver, event);
            t_countAllocations = false;
            const double end = Now(), endCpu = ThreadCpu();
            ++c.ticks;
            c.tickWall += end - start;
            c.tickCpu += endCpu - cpu;
            c.lastTickStart = start;
            c.lastTickEnd = end;
            c.lastTickEndCpu = endCpu;
            return result;
        }
        if (receiver == c.view && event->type() == QEvent::Paint) {
            const double start = Now();
            const bool result = QApplication::notify(receiver, event);
            ++c.paints;
            c.paintWall += Now() - start;
            return result;
        }
        return QApplication::notify(receiver, event);
    }
};

double FrameMemcpyMs(int width, int height) {
    class Capture : public benchmark::BenchmarkReporter {
    public:
        double ms = 0;
        bool ReportContext(const Context&) override { return true; }
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& run : runs) {
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                    ms = run.GetAdjustedRealTime() / 1e3;  // the benchmark reports microseconds
                }
            }
        }
    } capture;
    benchmark::ClearRegisteredBenchmarks();
    benchmark::RegisterBenchmark("BM_FrameMemcpy", BM_FrameMemcpy)
        ->Args({width, height})
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks(&capture);
    return capture.ms;
}

// Runs the event loop, which sleeps while nothing is due, as the game's does.
void Spin(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1e3), &loop, &QEventLoop::quit);
    loop.exec();
}

void RunCase(BenchApplication& app, pid_t server, const Case& c, double seconds, bool complete,
             bool withMemcpy) {
    FixedEntropy entropy;
    entropy.time = 1700000000;
    auto harness = std::make_unique<WindowHarness>(entropy);  // held until the measuring
    if (!harness->Create()) return;
    CChildView& view = harness->View();
    harness->Frame().move(0, 0);
    if (!harness->Show(c.width, c.height)) {
        std::fprintf(stderr, "kelmora-present-bench: the %dx%d window was never exposed\n", c.width,
                     c.height);
        return;
    }
    Spin(0.3);
    harness->Ticks(FIRST_PLAY_TICK);
    view.OnKeyDown(static_cast<std::uint32_t>('0' + c.zoom));
    harness->Ticks(1);
    if (complete) view.OnKeyDown('S');  // one key per tick: S after the zoom
    harness->Ticks(1);
    // The frame in device pixels, for the memcpy of the same size.
    const qreal ratio = view.devicePixelRatioF();
    const int realWidth = qRound(view.width() * ratio), realHeight = qRound(view.height() * ratio);

    harness->Clock().Run(c.periodMs);  // as the period keys start the game's timer
    app.clock.timer = &harness->Clock().Timer();
    app.clock.view = &view;
    app.clock.periodMs = c.periodMs;
    app.clock.measuring = true;
    Spin(0.5);  // settle
    app.clock.Reset();
    g_tickAllocations = 0;
    const std::int32_t cycles = view.Game().Play().m_elapsedCycles;
    const double wall = Now(), cpu = ProcessCpu(), serverCpu = ProcessCpuOf(server);
    Spin(seconds);
    const double wallUsed = Now() - wall, cpuUsed = ProcessCpu() - cpu,
                 serverUsed = ProcessCpuOf(server) - serverCpu;
    const double ticks = view.Game().Play().m_elapsedCycles - cycles;
    app.clock.measuring = false;
    const TickClock k = app.clock;
    harness->Clock().Hold();
    harness.reset();
    Spin(0.1);

    const double memcpyMs = withMemcpy ? FrameMemcpyMs(realWidth, realHeight) : 0;
    const double gameMs = 1e3 * cpuUsed / ticks, serverMs = 1e3 * serverUsed / ticks;
    const auto per = [](double sum, std::uint64_t n) {
        return n ? 1e3 * sum / static_cast<double>(n) : 0.0;
    };
    std::printf(
        "%5dx%-5d z%d %3d ms | %7.1f ticks/s | game %6.3f  server %6.3f ms/tick | memcpy %6.3f ms "
        "| "
        "(game+server)/memcpy %5.2f | tick %6.3f (cpu %6.3f, paint %6.3f) | between %6.3f (cpu "
        "%6.3f) "
        "late %6.3f | allocs/tick %5.1f\n",
        realWidth, realHeight, c.zoom, c.periodMs, ticks / wallUsed, gameMs, serverMs, memcpyMs,
        (gameMs + serverMs) / memcpyMs, per(k.tickWall, k.ticks), per(k.tickCpu, k.ticks),
        per(k.paintWall, k.ticks), per(k.gapWall, k.gaps), per(k.gapCpu, k.gaps),
        per(k.late, k.gaps),
        k.ticks ? static_cast<double>(g_tickAllocations) / static_cast<double>(k.ticks) : 0.0);
    std::fflush(stdout);
}

bool ParseCase(const char* text, Case& c) {
    return std::sscanf(text, "%dx%d:%d:%d", &c.width, &c.height, &c.zoom, &c.periodMs) == 4 &&
           c.width > 0 && c.height > 0 && c.zoom >= 1 && c.zoom <= 3 && c.periodMs >= 1;
}

}  // namespace
}  // namespace kelmora

int main(int argc, char** argv) {
    using kelmora::Case;
    std::vector<Case> cases;
    double seconds = 3;
    bool complete = true;
    bool withMemcpy = true;
    bool wayland = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        Case c{};
        if (option == "--case" && i + 1 < argc && kelmora::ParseCase(argv[i + 1], c)) {
            cases.push_back(c);
            ++i;
        } else if (option == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (option == "--growing") {
            complete = false;
        } else if (option == "--wayland") {
            wayland = true;
        } else if (option == "--no-memcpy") {  // for profiling the window alone
            withMemcpy = false;
        } else {
            std::fprintf(stderr,
                         "usage: kelmora-present-bench [--wayland] [--case WxH:ZOOM:PERIOD]... "
                         "[--seconds S] [--growing] [--no-memcpy]\n");
            return 2;
        }
    }
    if (cases.empty()) {
        cases = {{1200, 600, 1, 20},  {1920, 1080, 1, 20}, {3840, 2160, 1, 20},
                 {3840, 2160, 3, 20}, {7680, 4320, 1, 20}, {1200, 600, 1, 1},
                 {1920, 1080, 1, 1},  {3840, 2160, 1, 1},  {7680, 4320, 1, 1}};
    }
    // The cases are in Qt's pixels; the screen must hold them in device pixels.
    const double scale =
        std::getenv("QT_SCALE_FACTOR") ? std::atof(std::getenv("QT_SCALE_FACTOR")) : 1.0;
    int screenWidth = 0, screenHeight = 0;
    for (const Case& c : cases) {
        screenWidth =
            std::max(screenWidth, static_cast<int>(std::ceil(c.width * std::max(scale, 1.0))) + 64);
        screenHeight = std::max(screenHeight,
                                static_cast<int>(std::ceil(c.height * std::max(scale, 1.0))) + 64);
    }
    std::unique_ptr<kelmora::DisplayServer> server;
    if (wayland) {
        auto sway = std::make_unique<kelmora::SwayServer>(screenWidth, screenHeight);
        if (sway->Started()) sway->SetClientEnvironment();
        server = std::move(sway);
    } else {
        auto x = std::make_unique<kelmora::XServer>(screenWidth, screenHeight);
        if (x->Started()) x->SetClientEnvironment();
        server = std::move(x);
    }
    if (!server->Started()) {
        std::fprintf(stderr, "kelmora-present-bench: cannot start %s\n", wayland ? "sway" : "Xvfb");
        return 77;
    }
    std::string runtime =
        (std::filesystem::temp_directory_path() / "kelmora-bench-XXXXXX").string();
    if (mkdtemp(runtime.data()) == nullptr) return 1;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int qtArgc = 1;
    kelmora::BenchApplication app(qtArgc, argv);
    std::printf("%s %s, QT_SCALE_FACTOR=%s, %.1f s per case, maze %s\n", wayland ? "sway" : "Xvfb",
                server->Name().c_str(),
                std::getenv("QT_SCALE_FACTOR") ? std::getenv("QT_SCALE_FACTOR") : "1", seconds,
                complete ? "complete" : "growing");
    for (const Case& c : cases)
        kelmora::RunCase(app, server->Pid(), c, seconds, complete, withMemcpy);
    rmdir(runtime.c_str());
    return 0;
}
