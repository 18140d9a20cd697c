// kelmora-present-yardstick: the least a Wayland client can ask of a compositor for the game's
// frames, as the present benchmark's yardstick for the game's own cost there.
//
// usage: kelmora-present-yardstick ZOOM PERIOD-MS SECONDS [--every-tick] [--under-window]
//        [--alpha]
//
// One fullscreen xdg_toplevel with shared-memory buffers, opaque (XRGB, an opaque region), shows
// the game's maze at the game's zoom, complete (S), ticking at the game's period: the engine runs
// here as in the game (the benchmark's entropy and keys), each frame is brought up to date with
// the game's own swap chain, and the compositor is told the rows that changed, as whole-width
// bands, since the frame it was given last. So the compositor gets the same rows at the same rate
// as from the game. A frame goes up when the last one's frame callback came (a compositor that
// shows 60 frames a second gets at most 60 commits), with the rows of every tick in between.
// The options make it what the game is instead, to tell the costs apart: --every-tick commits
// every tick, asking for no frame callback; --under-window draws on a desynchronised subsurface
// over a toplevel of the same size that holds one still frame (as Qt's window under the game's
// own surface); --alpha leaves the surface with alpha and no opaque region.
//
// Prints "shown WxH" once the first frame is up, "measuring" when it starts counting, after the
// maze has settled for half a second, and at the end "ticks T commits C callbacks F cpu S wall
// W": ticks run, frames committed, frame callbacks come, its own CPU seconds and the wall seconds
// counted. Exit code 77 when it cannot run (no compositor, no xdg_wm_base), 1 on a failure.
#include <poll.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/clocks.h"
#include "headless/headless_game.h"
#include "view/pixels/renderer.h"
#include "view/pixels/swap_chain.h"
#include "xdg-shell-client-protocol.h"

namespace kelmora {
namespace {

struct Options {
    int zoom = 1;
    int periodMs = 20;
    double seconds = 3;
    bool everyTick = false;
    bool underWindow = false;
    bool alpha = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc < 4) return false;
    options.zoom = std::atoi(argv[1]);
    options.periodMs = std::atoi(argv[2]);
    options.seconds = std::atof(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--every-tick") {
            options.everyTick = true;
        } else if (option == "--under-window") {
            options.underWindow = true;
        } else if (option == "--alpha") {
            options.alpha = true;
        } else {
            return false;
        }
    }
    return options.zoom >= 1 && options.zoom <= 3 && options.periodMs >= 1 && options.seconds > 0;
}

// A wl_shm buffer of its own memory, unmapped and destroyed with it.
class ShmBuffer {
public:
    ShmBuffer() = default;
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;
    ~ShmBuffer() { Reset(); }

    bool Make(wl_shm* shm, int width, int height, std::uint32_t format) {
        Reset();
        const std::size_t bytes = static_cast<std::size_t>(width) * 4 * height;
        const int fd = memfd_create("kelmora-yardstick", MFD_CLOEXEC);
        if (fd < 0) return false;
        void* pixels = MAP_FAILED;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
            pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
        m_handle = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, format);
        wl_shm_pool_destroy(pool);
        close(fd);
        m_pixels = static_cast<std::uint32_t*>(pixels);
        m_bytes = bytes;
        m_width = width;
        m_height = height;
        return true;
    }
    void Reset() {
        if (m_handle != nullptr) wl_buffer_destroy(m_handle);
        if (m_pixels != nullptr) munmap(m_pixels, m_bytes);
        m_handle = nullptr;
        m_pixels = nullptr;
    }
    wl_buffer* Handle() const { return m_handle; }
    PixelSurface Pixels() const { return {m_pixels, m_width, m_height, m_width}; }

private:
    wl_buffer* m_handle = nullptr;
    std::uint32_t* m_pixels = nullptr;
    std::size_t m_bytes = 0;
    int m_width = 0, m_height = 0;
};

// The maze as the benchmark's game window has it: its entropy, the title ticks, the zoom key,
// then S.
class Maze {
public:
    explicit Maze(int zoom) : m_game(Entropy()) {
        m_game.Start();
        for (int i = 0; i < FIRST_PLAY_TICK; ++i) m_game.Tick();
        m_game.Press(static_cast<std::uint32_t>('0' + zoom));
        m_game.Tick();
        m_game.Press('S');
        m_game.Tick();
        BuildColorTable(m_colors);
        m_colors = OpaqueCopy(m_colors);
    }
    void Tick() { m_game.Tick(); }
    const MazeGrid& Grid() const { return m_game.engine->Grid(); }
    const ColorTable& Colors() const { return m_colors; }
    int Zoom() const { return m_game.engine->Play().m_zoom; }

private:
    static FixedEntropy Entropy() {
        FixedEntropy entropy;
        entropy.time = 1700000000;
        return entropy;
    }
    HeadlessGame m_game;
    ColorTable m_colors{};
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "kelmora-present-yardstick: %s\n", what);
    std::exit(1);
}

class Yardstick {
public:
    explicit Yardstick(const Options& options) : m_options(options), m_maze(options.zoom) {}
    ~Yardstick();

    // 77 when the compositor cannot be reached or lacks what this needs.
    int Connect();
    int Run();

private:
    struct Buffer {
        Yardstick* owner = nullptr;
        int index = 0;
        ShmBuffer shm;
    };

    bool WaitForConfigure();
    bool Resize();
    bool ShowStillWindow();
    void Tick();
    void Present();
    void Damage(const SwapChain::Damage& damage);
    std::uint32_t Format() const {
        return m_options.alpha ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888;
    }

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void OnMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                       std::int32_t height, std::int32_t refresh);
    static void OnPing(void* data, xdg_wm_base* base, std::uint32_t serial);
    static void OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void OnToplevelConfigure(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                    std::int32_t height, wl_array* states);
    static void OnClose(void* data, xdg_toplevel* toplevel);
    static void OnFrameDone(void* data, wl_callback* callback, std::uint32_t time);
    static void OnRelease(void* data, wl_buffer* buffer);

    Options m_options;
    Maze m_maze;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_subcompositor* m_subcompositor = nullptr;
    wl_shm* m_shm = nullptr;
    wl_output* m_output = nullptr;  // the first, whose mode is the size until a configure tells
    xdg_wm_base* m_base = nullptr;
    wl_surface* m_window = nullptr;  // the toplevel's surface
    xdg_surface* m_xdgSurface = nullptr;
    xdg_toplevel* m_toplevel = nullptr;
    wl_surface* m_top = nullptr;  // the subsurface with --under-window
    wl_subsurface* m_subsurface = nullptr;
    wl_surface* m_frames = nullptr;  // the surface the frames go to
    ShmBuffer m_still;               // the toplevel's one frame with --under-window

    int m_width = 0, m_height = 0;            // as last configured
    int m_shownWidth = 0, m_shownHeight = 0;  // the size of the frames shown
    int m_cellSize = 1;
    bool m_configured = false, m_closed = false;
    SwapChain m_chain;
    std::array<Buffer, 3> m_buffers;
    wl_callback* m_frameCallback = nullptr;
    bool m_changed = false;  // ticks ran since the frame last committed

    bool m_counting = false;
    std::uint64_t m_ticks = 0, m_commits = 0, m_callbacks = 0;
};

Yardstick::~Yardstick() {
    if (m_frameCallback != nullptr) wl_callback_destroy(m_frameCallback);
    for (Buffer& buffer : m_buffers) buffer.shm.Reset();
    m_still.Reset();
    if (m_subsurface != nullptr) wl_subsurface_destroy(m_subsurface);
    if (m_top != nullptr) wl_surface_destroy(m_top);
    if (m_toplevel != nullptr) xdg_toplevel_destroy(m_toplevel);
    if (m_xdgSurface != nullptr) xdg_surface_destroy(m_xdgSurface);
    if (m_window != nullptr) wl_surface_destroy(m_window);
    if (m_base != nullptr) xdg_wm_base_destroy(m_base);
    if (m_shm != nullptr) wl_shm_destroy(m_shm);
    if (m_subcompositor != nullptr) wl_subcompositor_destroy(m_subcompositor);
    if (m_compositor != nullptr) wl_compositor_destroy(m_compositor);
    if (m_output != nullptr) wl_output_destroy(m_output);
    if (m_registry != nullptr) wl_registry_destroy(m_registry);
    if (m_display != nullptr) wl_display_disconnect(m_display);
}

void Yardstick::OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version) {
    auto& self = *static_cast<Yardstick*>(data);
    const auto is = [interface](const wl_interface& known) {
        return std::strcmp(interface, known.name) == 0;
    };
    if (is(wl_compositor_interface) && version >= 4) {
        self.m_compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (is(wl_subcompositor_interface)) {
        self.m_subcompositor = static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    } else if (is(wl_shm_interface)) {
        self.m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(wl_output_interface) && self.m_output == nullptr) {
        self.m_output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        // Set by name: only the mode matters here.
        static const wl_output_listener output = [] {
            wl_output_listener listener{};
            listener.geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t, const char*, const char*,
                                   std::int32_t) {};
            listener.mode = &Yardstick::OnMode;
            listener.done = [](void*, wl_output*) {};
            listener.scale = [](void*, wl_output*, std::int32_t) {};
            return listener;
        }();
        wl_output_add_listener(self.m_output, &output, &self);
    } else if (is(xdg_wm_base_interface)) {
        self.m_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}

void Yardstick::OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                       std::int32_t height, std::int32_t) {
    auto& self = *static_cast<Yardstick*>(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0 && self.m_width == 0) {
        self.m_width = width;
        self.m_height = height;
    }
}

void Yardstick::OnPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

void Yardstick::OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Yardstick*>(data)->m_configured = true;
}

void Yardstick::OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width,
                                    std::int32_t height, wl_array*) {
    auto& self = *static_cast<Yardstick*>(data);
    if (width > 0 && height > 0) {
        self.m_width = width;
        self.m_height = height;
    }
}

void Yardstick::OnClose(void* data, xdg_toplevel*) {
    static_cast<Yardstick*>(data)->m_closed = true;
}

int Yardstick::Connect() {
    m_display = wl_display_connect(nullptr);
    if (m_display == nullptr) return 77;
    m_registry = wl_display_get_registry(m_display);
    static const wl_registry_listener registry = {&Yardstick::OnGlobal,
                                                  [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(m_registry, &registry, this);
    wl_display_roundtrip(m_display);
    wl_display_roundtrip(m_display);  // the output's mode
    if (m_compositor == nullptr || m_shm == nullptr || m_base == nullptr ||
        (m_options.underWindow && m_subcompositor == nullptr)) {
        return 77;
    }
    static const xdg_wm_base_listener base = {&Yardstick::OnPing};
    xdg_wm_base_add_listener(m_base, &base, this);
    m_window = wl_compositor_create_surface(m_compositor);
    m_xdgSurface = xdg_wm_base_get_xdg_surface(m_base, m_window);
    static const xdg_surface_listener surface = {&Yardstick::OnSurfaceConfigure};
    xdg_surface_add_listener(m_xdgSurface, &surface, this);
    m_toplevel = xdg_surface_get_toplevel(m_xdgSurface);
    // Set by name: newer headers add events that version 1 never sends.
    static const xdg_toplevel_listener toplevel = [] {
        xdg_toplevel_listener listener{};
        listener.configure = &Yardstick::OnToplevelConfigure;
        listener.close = &Yardstick::OnClose;
        return listener;
    }();
    xdg_toplevel_add_listener(m_toplevel, &toplevel, this);
    xdg_toplevel_set_title(m_toplevel, "Kelmora yardstick");
    xdg_toplevel_set_fullscreen(m_toplevel, nullptr);
    wl_surface_commit(m_window);
    if (!WaitForConfigure()) return 1;  // no size at all
    m_frames = m_window;
    if (m_options.underWindow) {
        m_top = wl_compositor_create_surface(m_compositor);
        m_subsurface = wl_subcompositor_get_subsurface(m_subcompositor, m_top, m_window);
        wl_subsurface_set_desync(m_subsurface);
        m_frames = m_top;
    }
    m_cellSize = DeviceCellSize(m_maze.Zoom(), 1);
    for (std::size_t k = 0; k < m_buffers.size(); ++k) {
        m_buffers[k].owner = this;
        m_buffers[k].index = static_cast<int>(k);
    }
    return 0;
}

bool Yardstick::WaitForConfigure() {
    while (!m_configured) {
        if (wl_display_dispatch(m_display) < 0) return false;
    }
    return m_width > 0 && m_height > 0;
}

// A new size from the compositor: the opaque region, and the window under the frames.
bool Yardstick::Resize() {
    m_shownWidth = m_width;
    m_shownHeight = m_height;
    if (!m_options.alpha) {
        wl_region* all = wl_compositor_create_region(m_compositor);
        wl_region_add(all, 0, 0, m_width, m_height);
        wl_surface_set_opaque_region(m_frames, all);
        wl_region_destroy(all);
    }
    return !m_options.underWindow || ShowStillWindow();
}

// The window under the frames: one still frame of the maze, as Qt's surface under the game's.
bool Yardstick::ShowStillWindow() {
    if (!m_still.Make(m_shm, m_width, m_height, WL_SHM_FORMAT_ARGB8888)) return false;
    const PixelSurface pixels = m_still.Pixels();
    std::fill_n(pixels.pixels, static_cast<std::size_t>(m_width) * m_height,
                UncoveredPixel(m_maze.Colors()));
    RenderCells(m_maze.Grid(), m_maze.Colors(), pixels.pixels, m_width, m_height,
                DeviceCellSize(m_maze.Zoom(), 1));
    wl_surface_attach(m_window, m_still.Handle(), 0, 0);
    wl_surface_damage_buffer(m_window, 0, 0, m_width, m_height);
    wl_surface_commit(m_window);
    return true;
}

void Yardstick::OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto& self = *static_cast<Yardstick*>(data);
    wl_callback_destroy(callback);
    self.m_frameCallback = nullptr;
    if (self.m_counting) ++self.m_callbacks;
    if (self.m_changed) self.Present();
}

void Yardstick::OnRelease(void* data, wl_buffer*) {
    auto& buffer = *static_cast<Buffer*>(data);
    Yardstick& self = *buffer.owner;
    self.m_chain.Released(buffer.index);
    if (self.m_changed && (self.m_options.everyTick || self.m_frameCallback == nullptr))
        self.Present();
}

void Yardstick::Tick() {
    m_maze.Tick();
    if (m_counting) ++m_ticks;
    m_changed = true;
    if (m_options.everyTick || m_frameCallback == nullptr) Present();
}

// Brings a free buffer up to the grid and hands it over with the rows that changed since the
// last frame committed; with none free, the next release presents.
void Yardstick::Present() {
    if ((m_width != m_shownWidth || m_height != m_shownHeight) && !Resize()) Fail("no buffer");
    const int index = m_chain.Choose(m_width, m_height);
    if (index < 0) return;
    Buffer& buffer = m_buffers[static_cast<std::size_t>(index)];
    if (!m_chain.HasPixels(index, m_width, m_height)) {
        if (!buffer.shm.Make(m_shm, m_width, m_height, Format())) Fail("no buffer");
        static const wl_buffer_listener listener = {&Yardstick::OnRelease};
        wl_buffer_add_listener(buffer.shm.Handle(), &listener, &buffer);
        m_chain.SetPixels(index, buffer.shm.Pixels());
    }
    m_changed = false;
    const SwapChain::Damage damage =
        m_chain.Draw(index, m_maze.Grid(), m_maze.Colors(), m_cellSize);
    if (damage.none) return;
    wl_surface_attach(m_frames, buffer.shm.Handle(), 0, 0);
    Damage(damage);
    if (!m_options.everyTick) {
        m_frameCallback = wl_surface_frame(m_frames);
        static const wl_callback_listener listener = {&Yardstick::OnFrameDone};
        wl_callback_add_listener(m_frameCallback, &listener, this);
    }
    wl_surface_commit(m_frames);
    m_chain.Attached(index, m_maze.Grid());
    if (m_counting) ++m_commits;
}

void Yardstick::Damage(const SwapChain::Damage& damage) {
    if (damage.whole) {
        wl_surface_damage_buffer(m_frames, 0, 0, m_width, m_height);
        return;
    }
    for (const PixelBand& band : damage.bands)
        wl_surface_damage_buffer(m_frames, 0, band.top, m_width, band.bottom - band.top);
}

// Ticks on a timer of the game's period (one tick per expiry however many passed, as Qt's timer
// drops the ones it missed), and dispatches the compositor's events in between.
int Yardstick::Run() {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) return 1;
    const long periodNs = m_options.periodMs * 1000000L;
    const itimerspec every = {{periodNs / 1000000000L, periodNs % 1000000000L},
                              {periodNs / 1000000000L, periodNs % 1000000000L}};
    timerfd_settime(timer, 0, &every, nullptr);
    Present();
    wl_display_flush(m_display);
    std::printf("shown %dx%d\n", m_width, m_height);
    std::fflush(stdout);

    const double settle = 0.5;
    const double start = Now();
    double countFrom = 0, cpuFrom = 0;
    pollfd fds[2] = {{wl_display_get_fd(m_display), POLLIN, 0}, {timer, POLLIN, 0}};
    int status = 0;
    while (!m_closed) {
        const double now = Now();
        if (!m_counting && now - start >= settle) {
            m_counting = true;
            countFrom = now;
            cpuFrom = ProcessCpu();
            std::printf("measuring\n");
            std::fflush(stdout);
        }
        if (m_counting && now - countFrom >= m_options.seconds) break;
        while (wl_display_prepare_read(m_display) != 0) wl_display_dispatch_pending(m_display);
        wl_display_flush(m_display);
        if (poll(fds, 2, 50) < 0) {
            wl_display_cancel_read(m_display);
            status = 1;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            if (wl_display_read_events(m_display) < 0) status = 1;
        } else {
            wl_display_cancel_read(m_display);
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) status = 1;
        if (status != 0) break;
        wl_display_dispatch_pending(m_display);
        std::uint64_t expiries = 0;
        if ((fds[1].revents & POLLIN) != 0 && read(timer, &expiries, sizeof expiries) > 0) Tick();
    }
    close(timer);
    if (status != 0) {
        std::fprintf(stderr, "kelmora-present-yardstick: the compositor went away\n");
        return status;
    }
    std::printf(
        "ticks %llu commits %llu callbacks %llu cpu %.6f wall %.6f\n",
        static_cast<unsigned long long>(m_ticks), static_cast<unsigned long long>(m_commits),
        static_cast<unsigned long long>(m_callbacks), ProcessCpu() - cpuFrom, Now() - countFrom);
    std::fflush(stdout);
    return 0;
}

}  // namespace
}  // namespace kelmora

int main(int argc, char** argv) {
    kelmora::Options options;
    if (!kelmora::ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: kelmora-present-yardstick ZOOM PERIOD-MS SECONDS [--every-tick] "
                     "[--under-window] [--alpha]\n");
        return 2;
    }
    kelmora::Yardstick yardstick(options);
    const int connected = yardstick.Connect();
    if (connected != 0) {
        std::fprintf(stderr, "kelmora-present-yardstick: %s\n",
                     connected == 77 ? "no Wayland compositor with xdg_wm_base and shared memory"
                                     : "the toplevel was never configured");
        return connected;
    }
    return yardstick.Run();
}
