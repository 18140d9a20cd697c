// The view's surface's requests sent through libwayland on Qt's connection, and its events.
#include <qpa/qplatformwindow.h>
#include <wayland-client.h>

#include <QScreen>
#include <QWindow>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/shm_buffer.h"
#include "platform/surface_compositor.h"
#include "platform/wayland_outputs.h"
#include "platform/window_system.h"
#include "view/pixels/swap_chain.h"
#include "viewporter-client-protocol.h"

namespace kelmora {
namespace {

// Carries one view's drawing to the compositor as libwayland requests on m_surface, which is
// either a subsurface made here or the window's own surface, and passes the compositor's answers
// on to SurfaceEvents. The constructor binds the globals, and the factory at the end hands the
// object out only if the required ones were there. CreateSurface or UseWindowSurface has to come
// before the other surface requests, as they act on m_surface. Contents, damage and most other
// settings stay pending until Commit applies and flushes them. DestroySurface clears the state,
// after which either kind of surface can be chosen again.
class WaylandSurfaceCompositor final : public SurfaceCompositor {
public:
    explicit WaylandSurfaceCompositor(WaylandConnection& connection);
    ~WaylandSurfaceCompositor() override;
    WaylandSurfaceCompositor(const WaylandSurfaceCompositor&) = delete;
    WaylandSurfaceCompositor& operator=(const WaylandSurfaceCompositor&) = delete;

    // Why the compositor cannot have the view's surface, or nullptr when it can.
    const char* Missing() const;

    wl_surface* ParentOf(QWindow& window) override { return WaylandConnection::SurfaceOf(window); }
    bool Exposed(const QWindow& window) const override { return window.isExposed(); }
    bool HasViewporter() const override { return m_viewporter != nullptr; }
    bool HasFractionalScale() const override { return m_fractionalScales != nullptr; }
    // Qt's surface has the version of Qt's wl_compositor, which may differ from ours.
    bool DamagesInBuffer() const override {
        // wl_surface_damage_buffer needs version 4. Before a surface is chosen the compositor
        // object answers, since a surface made from it inherits its version.
        return wl_proxy_get_version(m_surface != nullptr
                                        ? reinterpret_cast<wl_proxy*>(m_surface)
                                        : reinterpret_cast<wl_proxy*>(m_compositor)) >= 4;
    }
    bool FollowsOutputs() const override { return m_outputs != nullptr; }
    double ScaleOf(const wl_output* output) const override {
        return m_outputs != nullptr ? m_outputs->ScaleOf(output) : 0;
    }
    double ScaleOfWindowsScreen(QWindow& window) const override {
        // Qt's screen and the Wayland output are matched by their top left corner: a screen at
        // 1920,0 gets the scale of the output at that point. 0 means that no scale is known.
        const QScreen* screen = window.screen();
        if (m_outputs == nullptr || screen == nullptr) return 0;
        const QPoint at = screen->geometry().topLeft();
        return m_outputs->ScaleAt(at.x(), at.y());
    }
    double QtBufferRatio(QWindow& window) const override {
        // The platform window is null until Qt has created it; 1 then stands for unscaled.
        const QPlatformWindow* platform = window.handle();
        return platform != nullptr ? platform->devicePixelRatio() : 1;
    }
    bool QtMapsItsBuffers() const override {
        // QT_VERSION is the Qt this was built against, not the one loaded at run time.
        return QT_VERSION >= QT_VERSION_CHECK(6, 5, 0) && m_viewporter != nullptr &&
               m_fractionalScales != nullptr;
    }

    void CreateSurface(SurfaceEvents& events) override;
    // Borrows Qt's surface: with m_ownSurface false, DestroySurface leaves it alive. No listener
    // is added, so Entered and Left come only for a surface made by CreateSurface.
    void UseWindowSurface(wl_surface* window, SurfaceEvents& events) override {
        m_events = &events;
        m_surface = window;
        m_ownSurface = false;
    }
    void CreateSubsurface(wl_surface* parent) override {
        // A new subsurface starts synchronized: its commits wait for the parent's next commit
        // until SetDesync lets them apply on their own.
        m_subsurface = wl_subcompositor_get_subsurface(m_subcompositor, m_surface, parent);
    }
    void SetDesync() override { wl_subsurface_set_desync(m_subsurface); }
    void CreateViewport() override {
        m_viewport = wp_viewporter_get_viewport(m_viewporter, m_surface);
    }
    void CreateFractionalScale() override;
    void DestroySurface() override;

    // The position belongs to the parent's state, so it takes effect when the parent is next
    // committed, not at this surface's Commit.
    void SetPosition(int x, int y) override { wl_subsurface_set_position(m_subsurface, x, y); }
    void SetBufferScale(int scale) override { wl_surface_set_buffer_scale(m_surface, scale); }
    // The size is in surface units, whatever the buffer's size: a 1500 x 900 buffer with
    // destination 1000 x 600 shows at scale 1.5.
    void SetDestination(int width, int height) override {
        wp_viewport_set_destination(m_viewport, width, height);
    }
    void SetOpaque(bool opaque) override;

    bool AllocateBuffer(int buffer, int width, int height, bool opaque,
                        PixelSurface& pixels) override;
    void DropBuffer(int buffer) override {
        m_buffers[static_cast<std::size_t>(buffer)].shm.Reset();
    }

    // A negative index attaches no buffer, which takes the surface off the screen at the next
    // commit.
    void Attach(int buffer) override {
        wl_surface_attach(
            m_surface,
            buffer < 0 ? nullptr : m_buffers[static_cast<std::size_t>(buffer)].shm.Handle(), 0, 0);
    }
    void DamageBuffer(int x, int y, int width, int height) override {
        wl_surface_damage_buffer(m_surface, x, y, width, height);
    }
    void Damage(int x, int y, int width, int height) override {
        wl_surface_damage(m_surface, x, y, width, height);
    }
    void RequestFrame() override;
    // Destroying the callback also discards a done event still waiting in the queue, so a frame
    // given up here never reaches FrameDone.
    void ForgetFrame() override {
        if (m_frame != nullptr) wl_callback_destroy(m_frame);
        m_frame = nullptr;
    }
    void Commit() override {
        wl_surface_commit(m_surface);
        // libwayland only buffers requests; without the flush the frame would wait until something
        // else flushes the connection.
        m_connection.Flush();
    }

private:
    // A slot's address is the data of its buffer's release listener, so slots must not move while
    // a buffer lives; owner and index lead OnRelease back to the right object and number.
    struct Buffer {
        WaylandSurfaceCompositor* owner = nullptr;
        int index = 0;
        ShmBuffer shm;
    };

    static void OnEnter(void* data, wl_surface* surface, wl_output* output);
    static void OnLeave(void* data, wl_surface* surface, wl_output* output);
    static void OnPreferredScale(void* data, wp_fractional_scale_v1* scale, std::uint32_t scale120);
    static void OnRelease(void* data, wl_buffer* buffer);
    static void OnFrameDone(void* data, wl_callback* callback, std::uint32_t time);

    WaylandConnection& m_connection;
    wl_compositor* m_compositor;
    wl_subcompositor* m_subcompositor;
    wl_shm* m_shm;
    // This and the next manager are optional and may stay null; Missing refuses only for want of
    // the three globals above.
    wp_viewporter* m_viewporter;
    wp_fractional_scale_manager_v1* m_fractionalScales;
    const WaylandOutputs* m_outputs = nullptr;  // none without xdg-output

    SurfaceEvents* m_events = nullptr;
    wl_surface* m_surface = nullptr;  // the requests' surface: our own, or the window's
    bool m_ownSurface = false;
    wl_callback* m_frame = nullptr;  // the frame callback asked for, until it comes
    wl_subsurface* m_subsurface = nullptr;
    wp_viewport* m_viewport = nullptr;
    wp_fractional_scale_v1* m_fractionalScale = nullptr;
    std::array<Buffer, SwapChain::MAX_BUFFERS> m_buffers;
};

// Version 3 of the surface has the buffer scale, 4 damage in buffer pixels.
WaylandSurfaceCompositor::WaylandSurfaceCompositor(WaylandConnection& connection)
    : m_connection(connection),
      m_compositor(connection.Bind<wl_compositor>(wl_compositor_interface, 3, 4)),
      m_subcompositor(connection.Bind<wl_subcompositor>(wl_subcompositor_interface, 1, 1)),
      m_shm(connection.Bind<wl_shm>(wl_shm_interface, 1, 1)),
      m_viewporter(connection.Bind<wp_viewporter>(wp_viewporter_interface, 1, 1)),
      m_fractionalScales(connection.Bind<wp_fractional_scale_manager_v1>(
          wp_fractional_scale_manager_v1_interface, 1, 1)) {
    m_outputs = WaylandOutputs::Of(connection);
    for (std::size_t k = 0; k < m_buffers.size(); ++k) {
        m_buffers[k].owner = this;
        m_buffers[k].index = static_cast<int>(k);
    }
}

// The surface goes first, which also clears m_events, so nothing is reported while the rest is
// taken down. The null checks matter because this also runs for an object that the factory
// rejects.
WaylandSurfaceCompositor::~WaylandSurfaceCompositor() {
    DestroySurface();
    for (Buffer& buffer : m_buffers) buffer.shm.Reset();
    if (m_fractionalScales != nullptr) wp_fractional_scale_manager_v1_destroy(m_fractionalScales);
    if (m_viewporter != nullptr) wp_viewporter_destroy(m_viewporter);
    if (m_shm != nullptr) wl_shm_destroy(m_shm);
    if (m_subcompositor != nullptr) wl_subcompositor_destroy(m_subcompositor);
    if (m_compositor != nullptr) wl_compositor_destroy(m_compositor);
    m_connection.Flush();
}

const char* WaylandSurfaceCompositor::Missing() const {
    // Bind gives null both for an absent global and for one that is too old, hence the version in
    // the text.
    if (m_compositor == nullptr) return "no wl_compositor of version 3";
    if (m_subcompositor == nullptr) return "no subcompositor";
    if (m_shm == nullptr) return "no wl_shm";
    return nullptr;
}

// Input passes through to the window's own surface beneath.
void WaylandSurfaceCompositor::CreateSurface(SurfaceEvents& events) {
    m_events = &events;
    m_surface = wl_compositor_create_surface(m_compositor);
    m_ownSurface = true;
    // Set by name: newer libwayland headers add events (wl_surface 6's) this
    // surface never gets, being made at version 4 at most.
    static const wl_surface_listener outputs = [] {
        // The braces null the handlers not named. libwayland aborts on an event whose handler is
        // null, so binding wl_compositor at version 6 or above would need the newer ones set too.
        wl_surface_listener listener{};
        listener.enter = &WaylandSurfaceCompositor::OnEnter;
        listener.leave = &WaylandSurfaceCompositor::OnLeave;
        return listener;
    }();
    wl_surface_add_listener(m_surface, &outputs, this);
    // An empty region accepts no input, whereas a null one would accept it everywhere. The
    // compositor copies the region, so it can be destroyed at once.
    wl_region* nowhere = wl_compositor_create_region(m_compositor);
    wl_surface_set_input_region(m_surface, nowhere);
    wl_region_destroy(nowhere);
}

void WaylandSurfaceCompositor::CreateFractionalScale() {
    m_fractionalScale =
        wp_fractional_scale_manager_v1_get_fractional_scale(m_fractionalScales, m_surface);
    static const wp_fractional_scale_v1_listener listener = {
        &WaylandSurfaceCompositor::OnPreferredScale};
    wp_fractional_scale_v1_add_listener(m_fractionalScale, &listener, this);
}

void WaylandSurfaceCompositor::SetOpaque(bool opaque) {
    wl_region* region = nullptr;
    if (opaque) {
        region = wl_compositor_create_region(m_compositor);
        // The compositor clips the region to the surface, so this one rectangle covers any size
        // and need not be set again on a resize. A null region means that nothing is opaque.
        wl_region_add(region, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_set_opaque_region(m_surface, region);
    if (region != nullptr) wl_region_destroy(region);
}

// Sent with what follows (the frames going to another surface), or with Qt's next flush:
// the surface is not seen to go before the next one shows.
void WaylandSurfaceCompositor::DestroySurface() {
    if (m_surface == nullptr) return;
    ForgetFrame();
    // Only a surface made here is destroyed, after the objects that extend it; a borrowed one
    // stays with Qt.
    if (m_ownSurface) {
        if (m_fractionalScale != nullptr) wp_fractional_scale_v1_destroy(m_fractionalScale);
        if (m_viewport != nullptr) wp_viewport_destroy(m_viewport);
        if (m_subsurface != nullptr) wl_subsurface_destroy(m_subsurface);
        wl_surface_destroy(m_surface);
    }
    m_fractionalScale = nullptr;
    m_viewport = nullptr;
    m_subsurface = nullptr;
    m_surface = nullptr;
    m_ownSurface = false;
    // Buffers outlive the surface, so a release can still arrive; OnRelease then finds no events
    // object and drops it.
    m_events = nullptr;
}

void WaylandSurfaceCompositor::RequestFrame() {
    // At most one callback is awaited, so a second request replaces the first. The new one belongs
    // to the next commit and must be asked for before it.
    ForgetFrame();
    m_frame = wl_surface_frame(m_surface);
    static const wl_callback_listener listener = {&WaylandSurfaceCompositor::OnFrameDone};
    wl_callback_add_listener(m_frame, &listener, this);
}

void WaylandSurfaceCompositor::OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto& self = *static_cast<WaylandSurfaceCompositor*>(data);
    wl_callback_destroy(callback);
    if (callback != self.m_frame) return;
    // Cleared before FrameDone, because a handler that asks for the next frame gets to
    // ForgetFrame, which would otherwise destroy this callback a second time.
    self.m_frame = nullptr;
    if (self.m_events != nullptr) self.m_events->FrameDone();
}

// The one line on stderr, however often it fails: the game then draws through Qt.
bool WaylandSurfaceCompositor::AllocateBuffer(int buffer, int width, int height, bool opaque,
                                              PixelSurface& pixels) {
    Buffer& slot = m_buffers[static_cast<std::size_t>(buffer)];
    std::string error;
    // The slot's former buffer is replaced before the result is checked, so a failure does not
    // keep the old one.
    slot.shm = ShmBuffer::Make(*m_shm, width, height, opaque, error);
    if (!slot.shm) {
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr,
                         "kelmora: no shared memory for a %d x %d frame (%s): drawing through Qt "
                         "instead\n",
                         width, height, error.c_str());
        }
        // `pixels` is left as the caller passed it.
        return false;
    }
    static const wl_buffer_listener listener = {&WaylandSurfaceCompositor::OnRelease};
    // Each new wl_buffer needs its own listener; the slot, not this object, is the data, so that
    // OnRelease knows which buffer came free.
    wl_buffer_add_listener(slot.shm.Handle(), &listener, &slot);
    pixels = {slot.shm.Pixels(), width, height, width};
    return true;
}

void WaylandSurfaceCompositor::OnEnter(void* data, wl_surface*, wl_output* output) {
    auto& self = *static_cast<WaylandSurfaceCompositor*>(data);
    if (self.m_events != nullptr) self.m_events->Entered(output);
}

void WaylandSurfaceCompositor::OnLeave(void* data, wl_surface*, wl_output* output) {
    auto& self = *static_cast<WaylandSurfaceCompositor*>(data);
    if (self.m_events != nullptr) self.m_events->Left(output);
}

void WaylandSurfaceCompositor::OnPreferredScale(void* data, wp_fractional_scale_v1*,
                                                std::uint32_t scale120) {
    auto& self = *static_cast<WaylandSurfaceCompositor*>(data);
    // The protocol sends the scale in 120ths: 180 becomes 1.5 and 120 becomes 1.
    if (self.m_events != nullptr) self.m_events->PreferredScale(scale120 / 120.0);
}

void WaylandSurfaceCompositor::OnRelease(void* data, wl_buffer*) {
    auto& slot = *static_cast<Buffer*>(data);
    // From here on the compositor no longer reads the buffer, so its pixels may be drawn over.
    if (slot.owner->m_events != nullptr) slot.owner->m_events->Released(slot.index);
}

}  // namespace

std::unique_ptr<SurfaceCompositor> MakeWaylandSurfaceCompositor(const char*& whyNot) {
    WaylandConnection* connection = WaylandConnection::Get();
    if (connection == nullptr) {
        whyNot = OnWayland() ? "no Wayland display" : "not Wayland";
        return nullptr;
    }
    auto compositor = std::make_unique<WaylandSurfaceCompositor>(*connection);
    // On success whyNot ends up null. On failure the unique_ptr destroys the object, which gives
    // back the globals it had bound.
    whyNot = compositor->Missing();
    if (whyNot != nullptr) return nullptr;
    return compositor;
}

}  // namespace kelmora
