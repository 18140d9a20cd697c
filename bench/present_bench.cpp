// kelmora-present-bench: the real game window on a display server of its own (Xvfb, or for native
// Wayland a headless sway or weston), ticking at a given period; ticks per second, CPU time per
// tick of the game and of the server, and where a tick's time goes. On Wayland each case has an
// output of its own size, the window fullscreen on it, and the same case runs again with
// kelmora-present-yardstick, a minimal client that sends the same rows at the same rate through one
// opaque surface, paced by frame callbacks: the server's CPU per tick for the game against its CPU
// for the yardstick, and the commits and frame callbacks a second of each.
//
// usage: kelmora-present-bench [--wayland | --weston] [--case WxH:ZOOM:PERIOD]... [--seconds S]
// [--growing] [--no-memcpy] [--hidden] Each case is measured after the maze is complete (S),
// unless --growing; BM_FrameMemcpy of the same frame size runs in the same process right after
// it, for the ratio. With --hidden each case is measured again with the window out of sight: on
// sway on another workspace, on weston minimised, on Xvfb (which has no window manager) covered
// by another window.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <pwd.h>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/clocks.h"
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

// The game's commits and frame callbacks while a tick case is measured, seen in libwayland: its
// requests go through wl_proxy_marshal_array_flags (libwayland's own variadic entry points call it
// through the dynamic linker too), and a frame callback's listener is wrapped as it is set, for
// its done event (which Qt may dispatch on a thread of its own).
namespace {
std::atomic<bool> g_countRequests{false};
std::atomic<std::uint64_t> g_commits{0}, g_frameCallbacks{0};
thread_local wl_proxy* t_newFrameCallback = nullptr;

struct WrappedListener {
    const wl_callback_listener* listener;
    void* data;
};
std::array<WrappedListener, 256> g_wrapped{};
std::atomic<std::size_t> g_nextWrapped{0};

void OnFrameCallbackDone(void* data, wl_callback* callback, std::uint32_t time) {
    const WrappedListener wrapped = *static_cast<WrappedListener*>(data);
    if (g_countRequests.load(std::memory_order_relaxed))
        g_frameCallbacks.fetch_add(1, std::memory_order_relaxed);
    if (wrapped.listener != nullptr && wrapped.listener->done != nullptr)
        wrapped.listener->done(wrapped.data, callback, time);
}
const wl_callback_listener COUNTING_LISTENER = {&OnFrameCallbackDone};
constexpr std::uint32_t SURFACE_FRAME = 3, SURFACE_COMMIT = 6;  // wl_surface's opcodes
}  // namespace

extern "C" wl_proxy* wl_proxy_marshal_array_flags(wl_proxy* proxy, std::uint32_t opcode,
                                                  const wl_interface* interface,
                                                  std::uint32_t version, std::uint32_t flags,
                                                  wl_argument* args) {
    using Marshal = wl_proxy* (*)(wl_proxy*, std::uint32_t, const wl_interface*, std::uint32_t,
                                  std::uint32_t, wl_argument*);
    static const auto next =
        reinterpret_cast<Marshal>(dlsym(RTLD_NEXT, "wl_proxy_marshal_array_flags"));
    const bool surface = std::strcmp(wl_proxy_get_class(proxy), "wl_surface") == 0;
    if (surface && opcode == SURFACE_COMMIT && g_countRequests.load(std::memory_order_relaxed))
        g_commits.fetch_add(1, std::memory_order_relaxed);
    wl_proxy* made = next(proxy, opcode, interface, version, flags, args);
    if (surface && opcode == SURFACE_FRAME) t_newFrameCallback = made;
    return made;
}

extern "C" int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
    using AddListener = int (*)(wl_proxy*, void (**)(void), void*);
    static const auto next =
        reinterpret_cast<AddListener>(dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    if (proxy == nullptr || proxy != t_newFrameCallback) return next(proxy, implementation, data);
    t_newFrameCallback = nullptr;
    // A frame callback lives for one frame: the slots, taken in turn, outlast it.
    WrappedListener& wrapped = g_wrapped[g_nextWrapped.fetch_add(1) % g_wrapped.size()];
    wrapped = {reinterpret_cast<const wl_callback_listener*>(implementation), data};
    return next(
        proxy,
        reinterpret_cast<void (**)(void)>(const_cast<wl_callback_listener*>(&COUNTING_LISTENER)),
        &wrapped);
}

namespace kelmora {
namespace {

struct Case {
    int width, height, zoom, periodMs;
};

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
    // Puts the window out of sight, as a user would there; false if it cannot. `cover` keeps
    // what covers it, if anything.
    virtual bool PutOutOfSight(QWidget& window, std::unique_ptr<QWidget>& cover) = 0;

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
        // -noreset: a server that resets as its last client leaves refuses the next meanwhile.
        m_pid = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen,
                       "-nolisten", "tcp", "-noreset"},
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
    // Xvfb has no window manager to minimise the window: a window of its size covers it.
    bool PutOutOfSight(QWidget& window, std::unique_ptr<QWidget>& cover) override {
        cover = std::make_unique<QWidget>();
        cover->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        cover->setGeometry(window.geometry().adjusted(-8, -8, 8, 8));
        cover->show();
        return true;
    }
};

// A headless Wayland compositor with one output of the given size, rendering in software
// (pixman), on a socket in a runtime directory of its own. sway refuses to run as root, so as
// root either runs as the user nobody.
class WaylandServer : public DisplayServer {
public:
    enum class Kind { Sway, Weston };
    WaylandServer(Kind kind, int width, int height) : m_kind(kind) {
        std::string top =
            (std::filesystem::temp_directory_path() / "kelmora-bench-wayland-XXXXXX").string();
        if (mkdtemp(top.data()) == nullptr) return;
        m_runtime = top;
        chmod(top.c_str(), 0700);
        std::vector<std::string> args, env = {"HOME=" + top, "XDG_RUNTIME_DIR=" + top};
        if (kind == Kind::Sway) {
            const std::string config = top + "/config";
            std::FILE* f = std::fopen(config.c_str(), "w");
            if (f == nullptr) return;
            std::fprintf(f, "output HEADLESS-1 resolution %dx%d position 0 0\nxwayland disable\n",
                         width, height);
            std::fclose(f);
            args = {"sway", "-c", config};
            env.insert(env.end(), {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                   "WLR_LIBINPUT_NO_DEVICES=1"});
        } else {
            // The desktop shell without panel, background picture or animations: a fullscreen
            // window is all the output shows.
            const std::string config = top + "/weston.ini";
            std::FILE* f = std::fopen(config.c_str(), "w");
            if (f == nullptr) return;
            std::fprintf(f,
                         "[core]\nidle-time=0\n[shell]\npanel-position=none\n"
                         "background-color=0xff000000\nlocking=false\nanimation=none\n"
                         "startup-animation=none\nclose-animation=none\nfocus-animation=none\n");
            std::fclose(f);
            args = {"weston",
                    "--config=" + config,
                    "--backend=headless-backend.so",
                    "--use-pixman",
                    "--socket=wayland-0",
                    "--width=" + std::to_string(width),
                    "--height=" + std::to_string(height)};
        }
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr) return;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
                if (chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
            }
            if (chown(top.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
            // A change of user clears the parent-death signal: setpriv sets it again.
            args.insert(args.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                       "--clear-groups", "--pdeathsig=TERM"});
        }
        m_pid = Spawn(args, env);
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
    // sway has no minimising: another workspace hides the window. weston minimises it.
    bool PutOutOfSight(QWidget& window, std::unique_ptr<QWidget>&) override {
        if (m_kind == Kind::Weston) {
            window.showMinimized();
            return true;
        }
        std::string socket;
        for (const auto& entry : std::filesystem::directory_iterator(m_runtime)) {
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
                socket = entry.path().string();
        }
        if (socket.empty()) return false;
        const pid_t pid = Spawn({"swaymsg", "-s", socket, "workspace", "2"}, {});
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    Kind m_kind;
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

// The window at the case's size, or on Wayland fullscreen on an output of that size; false
// if it never showed so.
bool ShowWindow(WindowHarness& harness, const Case& c, bool fullscreen) {
    if (fullscreen) {
        harness.Frame().setWindowState(Qt::WindowFullScreen);
    } else {
        harness.Frame().move(0, 0);
    }
    if (!harness.Show(c.width, c.height)) return false;
    const CChildView& view = harness.View();
    for (int i = 0; i < 100 && fullscreen; ++i) {
        const qreal ratio = view.devicePixelRatioF();
        if (qRound(view.width() * ratio) == c.width && qRound(view.height() * ratio) == c.height)
            return true;
        Spin(0.05);
    }
    return !fullscreen;
}

// What the window or the yardstick measured, and the server's CPU time meanwhile.
struct Measured {
    double ticks = 0, wall = 0, cpu = 0, serverCpu = 0;
    std::uint64_t commits = 0, frameCallbacks = 0;
};

// The yardstick in the same server and case: its own measure, from its last line.
bool RunYardstick(pid_t server, const Case& c, double seconds, Measured& measured) {
    const std::filesystem::path program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelmora-present-yardstick";
    int out[2];
    if (pipe(out) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string zoom = std::to_string(c.zoom), period = std::to_string(c.periodMs),
                          time = std::to_string(seconds);
        execl(program.c_str(), program.c_str(), zoom.c_str(), period.c_str(), time.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    char line[256];
    double serverFrom = 0;
    bool done = false;
    while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
        unsigned long long ticks = 0, commits = 0, callbacks = 0;
        if (std::strncmp(line, "measuring", 9) == 0) {
            serverFrom = ProcessCpuOf(server);
        } else if (std::sscanf(line, "ticks %llu commits %llu callbacks %llu cpu %lf wall %lf",
                               &ticks, &commits, &callbacks, &measured.cpu, &measured.wall) == 5) {
            measured.serverCpu = ProcessCpuOf(server) - serverFrom;
            measured.ticks = static_cast<double>(ticks);
            measured.commits = commits;
            measured.frameCallbacks = callbacks;
            done = true;
        }
    }
    if (lines != nullptr) std::fclose(lines);
    int status = 0;
    waitpid(pid, &status, 0);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ticks of the next `seconds`, counted from the event loop, with the game's CPU time
// and the server's.
Measured MeasureTicks(BenchApplication& app, const CChildView& view, pid_t server, double seconds) {
    app.clock.Reset();
    g_tickAllocations = 0;
    g_commits = 0;
    g_frameCallbacks = 0;
    g_countRequests = true;
    const std::int32_t cycles = view.Game().Play().m_elapsedCycles;
    const double wall = Now(), cpu = ProcessCpu(), serverCpu = ProcessCpuOf(server);
    Spin(seconds);
    Measured game;
    game.wall = Now() - wall;
    game.cpu = ProcessCpu() - cpu;
    game.serverCpu = ProcessCpuOf(server) - serverCpu;
    g_countRequests = false;
    game.commits = g_commits;
    game.frameCallbacks = g_frameCallbacks;
    game.ticks = view.Game().Play().m_elapsedCycles - cycles;
    return game;
}

void RunCase(BenchApplication& app, DisplayServer& server, const Case& c, double seconds,
             bool complete, bool withMemcpy, bool wayland, bool hidden) {
    FixedEntropy entropy;
    entropy.time = 1700000000;
    auto harness = std::make_unique<WindowHarness>(entropy);  // held until the measuring
    if (!harness->Create()) return;
    CChildView& view = harness->View();
    if (!ShowWindow(*harness, c, wayland)) {
        std::fprintf(stderr, "kelmora-present-bench: the %dx%d window was never shown%s\n", c.width,
                     c.height, wayland ? " fullscreen at that size" : "");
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
    const Measured game = MeasureTicks(app, view, server.Pid(), seconds);
    const TickClock k = app.clock;
    const std::uint64_t allocations = g_tickAllocations;
    Measured outOfSight;
    std::unique_ptr<QWidget> cover;
    const bool putOutOfSight = hidden && server.PutOutOfSight(harness->Frame(), cover);
    if (putOutOfSight) {
        Spin(1);  // until the compositor or the X server has told the window
        outOfSight = MeasureTicks(app, view, server.Pid(), seconds);
    }
    app.clock.measuring = false;
    harness->Clock().Hold();
    cover.reset();
    harness.reset();
    Spin(0.1);

    const double memcpyMs = withMemcpy ? FrameMemcpyMs(realWidth, realHeight) : 0;
    const double gameMs = 1e3 * game.cpu / game.ticks, serverMs = 1e3 * game.serverCpu / game.ticks;
    const auto per = [](double sum, std::uint64_t n) {
        return n ? 1e3 * sum / static_cast<double>(n) : 0.0;
    };
    std::printf(
        "%5dx%-5d z%d %3d ms | %7.1f ticks/s | game %6.3f  server %6.3f ms/tick | memcpy %6.3f ms "
        "| "
        "(game+server)/memcpy %5.2f | tick %6.3f (cpu %6.3f, paint %6.3f) | between %6.3f (cpu "
        "%6.3f) "
        "late %6.3f | allocs/tick %5.1f",
        realWidth, realHeight, c.zoom, c.periodMs, game.ticks / game.wall, gameMs, serverMs,
        memcpyMs, (gameMs + serverMs) / memcpyMs, per(k.tickWall, k.ticks), per(k.tickCpu, k.ticks),
        per(k.paintWall, k.ticks), per(k.gapWall, k.gaps), per(k.gapCpu, k.gaps),
        per(k.late, k.gaps),
        k.ticks ? static_cast<double>(allocations) / static_cast<double>(k.ticks) : 0.0);
    if (wayland) {
        std::printf(" | commits/s %6.1f callbacks/s %6.1f", game.commits / game.wall,
                    game.frameCallbacks / game.wall);
    }
    std::printf("\n");
    if (hidden && !putOutOfSight) {
        std::printf("%5dx%-5d z%d %3d ms | out of sight: cannot put the window there\n", c.width,
                    c.height, c.zoom, c.periodMs);
    } else if (hidden) {
        const double hiddenMs = 1e3 * outOfSight.cpu / outOfSight.ticks;
        std::printf(
            "%5dx%-5d z%d %3d ms | out of sight: %7.1f ticks/s | game %6.3f ms/tick (%4.2f of "
            "shown) server %6.3f ms/tick | commits/s %6.1f\n",
            c.width, c.height, c.zoom, c.periodMs, outOfSight.ticks / outOfSight.wall, hiddenMs,
            hiddenMs / gameMs, 1e3 * outOfSight.serverCpu / outOfSight.ticks,
            outOfSight.commits / outOfSight.wall);
    }
    std::fflush(stdout);
    if (!wayland) return;

    Measured yardstick;
    if (!RunYardstick(server.Pid(), c, seconds, yardstick)) {
        std::printf("%5dx%-5d z%d %3d ms | yardstick failed\n", c.width, c.height, c.zoom,
                    c.periodMs);
        return;
    }
    const double yardstickServerMs = 1e3 * yardstick.serverCpu / yardstick.ticks;
    std::printf(
        "%5dx%-5d z%d %3d ms | %7.1f ticks/s | yardstick %6.3f  server %6.3f ms/tick | "
        "commits/s %6.1f callbacks/s %6.1f | server for the game / for the yardstick %5.2f\n",
        c.width, c.height, c.zoom, c.periodMs, yardstick.ticks / yardstick.wall,
        1e3 * yardstick.cpu / yardstick.ticks, yardstickServerMs,
        yardstick.commits / yardstick.wall, yardstick.frameCallbacks / yardstick.wall,
        serverMs / yardstickServerMs);
    std::fflush(stdout);
}

bool ParseCase(const char* text, Case& c) {
    return std::sscanf(text, "%dx%d:%d:%d", &c.width, &c.height, &c.zoom, &c.periodMs) == 4 &&
           c.width > 0 && c.height > 0 && c.zoom >= 1 && c.zoom <= 3 && c.periodMs >= 1;
}

}  // namespace
}  // namespace kelmora

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: kelmora-present-bench [--wayland | --weston] [--case WxH:ZOOM:PERIOD]... "
                 "[--seconds S] [--growing] [--no-memcpy] [--hidden]\n");
}

}  // namespace

int main(int argc, char** argv) {
    using kelmora::Case;
    using kelmora::WaylandServer;
    std::vector<Case> cases;
    double seconds = 3;
    bool complete = true;
    bool withMemcpy = true;
    bool wayland = false;
    bool hidden = false;
    WaylandServer::Kind kind = WaylandServer::Kind::Sway;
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
        } else if (option == "--wayland" || option == "--weston") {
            wayland = true;
            kind = option == "--weston" ? WaylandServer::Kind::Weston : WaylandServer::Kind::Sway;
        } else if (option == "--no-memcpy") {  // for profiling the window alone
            withMemcpy = false;
        } else if (option == "--hidden") {
            hidden = true;
        } else {
            Usage();
            return 2;
        }
    }
    if (cases.empty()) {
        cases = {{1200, 600, 1, 20},  {1920, 1080, 1, 20}, {3840, 2160, 1, 20},
                 {3840, 2160, 3, 20}, {7680, 4320, 1, 20}, {1200, 600, 1, 1},
                 {1920, 1080, 1, 1},  {3840, 2160, 1, 1},  {7680, 4320, 1, 1}};
    }
    const char* const serverName = !wayland                            ? "Xvfb"
                                   : kind == WaylandServer::Kind::Sway ? "sway"
                                                                       : "weston";
    std::string runtime =
        (std::filesystem::temp_directory_path() / "kelmora-bench-XXXXXX").string();
    if (mkdtemp(runtime.data()) == nullptr) return 1;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // On Wayland an output for each case, of its size; on X11 one screen that holds them all.
    std::unique_ptr<kelmora::DisplayServer> server;
    const auto start = [&](const Case* only) -> bool {
        server.reset();
        if (only != nullptr) {
            auto compositor = std::make_unique<WaylandServer>(kind, only->width, only->height);
            if (compositor->Started()) compositor->SetClientEnvironment();
            server = std::move(compositor);
        } else {
            // The cases are in Qt's pixels; the screen must hold them in device pixels.
            const double scale =
                std::getenv("QT_SCALE_FACTOR") ? std::atof(std::getenv("QT_SCALE_FACTOR")) : 1.0;
            int width = 0, height = 0;
            for (const Case& c : cases) {
                width = std::max(width,
                                 static_cast<int>(std::ceil(c.width * std::max(scale, 1.0))) + 64);
                height = std::max(
                    height, static_cast<int>(std::ceil(c.height * std::max(scale, 1.0))) + 64);
            }
            auto x = std::make_unique<kelmora::XServer>(width, height);
            if (x->Started()) x->SetClientEnvironment();
            server = std::move(x);
        }
        if (!server->Started())
            std::fprintf(stderr, "kelmora-present-bench: cannot start %s\n", serverName);
        return server->Started();
    };
    const auto header = [&] {
        std::printf("%s%s, QT_SCALE_FACTOR=%s, %.1f s per case, maze %s\n", serverName,
                    wayland ? " (an output of each case's size, the window fullscreen)" : "",
                    std::getenv("QT_SCALE_FACTOR") ? std::getenv("QT_SCALE_FACTOR") : "1", seconds,
                    complete ? "complete" : "growing");
        std::fflush(stdout);
    };
    int qtArgc = 1;
    if (!wayland) {
        if (!start(nullptr)) return 77;
        kelmora::BenchApplication app(qtArgc, argv);
        header();
        for (const Case& c : cases)
            kelmora::RunCase(app, *server, c, seconds, complete, withMemcpy, false, hidden);
    } else {
        // Qt connects to one compositor for the life of the application: each case runs in
        // a process of its own, forked before anything of Qt's is made.
        header();
        for (const Case& c : cases) {
            const pid_t pid = fork();
            if (pid == 0) {
                if (!start(&c)) _exit(77);
                {
                    kelmora::BenchApplication app(qtArgc, argv);
                    kelmora::RunCase(app, *server, c, seconds, complete, withMemcpy, true, hidden);
                }
                std::fflush(stdout);
                server.reset();
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
    }
    rmdir(runtime.c_str());
    return 0;
}
