// The game view's own Wayland surface: shared-memory buffers of its own over the view, damaged only
// where cells changed.
#include "view/wayland_surface.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

namespace kelmora {
namespace {

QPlatformNativeInterface* WaylandNativeInterface() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    return QGuiApplication::platformNativeInterface();
}

// The globals this surface binds for itself.
struct Globals {
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
};

template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
        std::uint32_t version) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, version));
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto& globals = *static_cast<Globals*>(data);
    const auto is = [interface](const wl_interface& known) {
        return std::strcmp(interface, known.name) == 0;
    };
    // Version 3 of the surface has the buffer scale, 4 damage in buffer pixels.
    if (is(wl_compositor_interface) && version >= 3) {
        globals.compositor =
            Bind<wl_compositor>(registry, name, wl_compositor_interface, std::min(version, 4u));
    } else if (is(wl_subcompositor_interface)) {
        globals.subcompositor =
            Bind<wl_subcompositor>(registry, name, wl_subcompositor_interface, 1);
    } else if (is(wl_shm_interface)) {
        globals.shm = Bind<wl_shm>(registry, name, wl_shm_interface, 1);
    } else if (is(wp_viewporter_interface)) {
        globals.viewporter = Bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        globals.fractionalScales = Bind<wp_fractional_scale_manager_v1>(
            registry, name, wp_fractional_scale_manager_v1_interface, 1);
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

template <typename T>
void ToDefaultQueue(T* proxy) {
    if (proxy != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(proxy), nullptr);
}

// Binds on a queue of its own, so that waiting for the globals dispatches none
// of Qt's events; afterwards the events of everything made from them come
// through Qt's own dispatching, on the main thread.
Globals BindGlobalsOf(wl_display* display) {
    Globals globals;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &globals);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    ToDefaultQueue(globals.compositor);
    ToDefaultQueue(globals.subcompositor);
    ToDefaultQueue(globals.shm);
    ToDefaultQueue(globals.viewporter);
    ToDefaultQueue(globals.fractionalScales);
    wl_event_queue_destroy(queue);
    return globals;
}

}  // namespace

std::unique_ptr<WaylandSurface> WaylandSurface::Create(QWidget& view) {
    QPlatformNativeInterface* native = WaylandNativeInterface();
    if (native == nullptr) return nullptr;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (display == nullptr) return nullptr;
    std::unique_ptr<WaylandSurface> surface(new WaylandSurface(view, display));
    if (!surface->BindGlobals()) return nullptr;
    return surface;
}

WaylandSurface::WaylandSurface(QWidget& view, wl_display* display)
    : m_view(view), m_display(display) {
    for (std::size_t k = 0; k < m_buffers.size(); ++k) {
        m_buffers[k].owner = this;
        m_buffers[k].index = static_cast<int>(k);
    }
}

WaylandSurface::~WaylandSurface() {
    if (m_window) m_window->removeEventFilter(&m_watcher);
    DetachFromParent();
    DropBuffers();
    if (m_fractionalScales != nullptr) wp_fractional_scale_manager_v1_destroy(m_fractionalScales);
    if (m_viewporter != nullptr) wp_viewporter_destroy(m_viewporter);
    if (m_shm != nullptr) wl_shm_destroy(m_shm);
    if (m_subcompositor != nullptr) wl_subcompositor_destroy(m_subcompositor);
    if (m_compositor != nullptr) wl_compositor_destroy(m_compositor);
    wl_display_flush(m_display);
}

bool WaylandSurface::BindGlobals() {
    const Globals globals = BindGlobalsOf(m_display);
    m_compositor = globals.compositor;
    m_subcompositor = globals.subcompositor;
    m_shm = globals.shm;
    m_viewporter = globals.viewporter;
    m_fractionalScales = globals.fractionalScales;
    if (m_viewporter != nullptr && m_fractionalScales == nullptr)
        m_outputs = WaylandOutputs::Of(m_display);
    return m_compositor != nullptr && m_subcompositor != nullptr && m_shm != nullptr;
}

bool WaylandSurface::WindowWatcher::eventFilter(QObject*, QEvent* event) {
    m_owner.OnWindowEvent(*event);
    return false;
}

// Qt destroys the window's surface when the window is hidden and makes a new
// one when it is shown again (Qt 6.4 and 6.8 alike); the window is unexposed
// in between. So once the window was unexposed, its surface is looked up afresh
// when it is exposed again (the new one may even lie where the old one did),
// and the subsurface made anew; until then the last frame stays up.
void WaylandSurface::OnWindowEvent(const QEvent& event) {
    if (event.type() == QEvent::Expose && m_window && !m_window->isExposed()) {
        m_parentKnown = false;
    } else if (event.type() == QEvent::PlatformSurface &&
               static_cast<const QPlatformSurfaceEvent&>(event).surfaceEventType() ==
                   QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        DetachFromParent();
        m_parent = nullptr;
        m_parentKnown = false;
    }
}

// False while the window has no surface to hang from.
bool WaylandSurface::FindParent() {
    QWindow* window = m_view.window()->windowHandle();
    if (window != m_window) {
        if (m_window) m_window->removeEventFilter(&m_watcher);
        DetachFromParent();
        m_parent = nullptr;
        m_window = window;
        if (window != nullptr) window->installEventFilter(&m_watcher);
        m_parentKnown = false;
    }
    if (!m_parentKnown) {
        if (window == nullptr || window->handle() == nullptr || !window->isExposed()) return false;
        DetachFromParent();
        m_parent = static_cast<wl_surface*>(
            WaylandNativeInterface()->nativeResourceForWindow("surface", window));
        m_parentKnown = true;
    }
    return m_parent != nullptr;
}

// Input passes through to the window's own surface beneath. The surface is not
// declared opaque (no opaque region, a format with alpha, every pixel opaque
// all the same): a compositor that culls what an opaque surface hides (wlroots'
// scene) would then stop sending the window's own surface its frame callbacks,
// and Qt would take the window for unexposed and stop painting and resizing it.
void WaylandSurface::AttachToParent() {
    m_surface = wl_compositor_create_surface(m_compositor);
    m_subsurface = wl_subcompositor_get_subsurface(m_subcompositor, m_surface, m_parent);
    wl_subsurface_set_desync(m_subsurface);
    // Set by name: newer libwayland headers add events (wl_surface 6's) this
    // surface never gets, being made at version 4 at most.
    static const wl_surface_listener outputs = [] {
        wl_surface_listener listener{};
        listener.enter = &WaylandSurface::OnEnter;
        listener.leave = &WaylandSurface::OnLeave;
        return listener;
    }();
    wl_surface_add_listener(m_surface, &outputs, this);
    m_onCount = 0;
    wl_region* nowhere = wl_compositor_create_region(m_compositor);
    wl_surface_set_input_region(m_surface, nowhere);
    wl_region_destroy(nowhere);
    if (m_viewporter != nullptr) {
        m_viewport = wp_viewporter_get_viewport(m_viewporter, m_surface);
        // Where the compositor tells the scale it would like, the surface draws at it.
        if (m_fractionalScales != nullptr) {
            m_fractionalScale =
                wp_fractional_scale_manager_v1_get_fractional_scale(m_fractionalScales, m_surface);
            static const wp_fractional_scale_v1_listener scales = {
                &WaylandSurface::OnPreferredScale};
            wp_fractional_scale_v1_add_listener(m_fractionalScale, &scales, this);
        }
    }
    m_preferredScale = 0;
    m_placed = QRect();
    m_bufferScale = 1;
    m_viewportSized = false;
    m_mapped = false;
    m_chain.Unmapped();
}

void WaylandSurface::DetachFromParent() {
    if (m_surface == nullptr) return;
    if (m_fractionalScale != nullptr) wp_fractional_scale_v1_destroy(m_fractionalScale);
    if (m_viewport != nullptr) wp_viewport_destroy(m_viewport);
    wl_subsurface_destroy(m_subsurface);
    wl_surface_destroy(m_surface);
    m_viewport = nullptr;
    m_fractionalScale = nullptr;
    m_subsurface = nullptr;
    m_surface = nullptr;
    DropBuffers();
    m_pending = false;
    m_mapped = false;
    wl_display_flush(m_display);
}

// The view's rectangle in the window's surface, which on Qt's own title bar
// (client-side decorations) starts with the decoration's margins, and the
// frame's size in device pixels. False when the ratio cannot be shown exactly.
bool WaylandSurface::PlaceOverView(const Frame& frame) {
    const double ratio = RatioFor(frame);
    const bool wholeRatio = ratio == std::floor(ratio);
    if (!wholeRatio && m_viewport == nullptr) return false;
    const QMargins margins = m_window->frameMargins();
    const QRect placed(
        m_view.mapTo(m_view.window(), QPoint(0, 0)) + QPoint(margins.left(), margins.top()),
        m_view.size());
    if (placed.topLeft() != m_placed.topLeft()) {
        // Applied with the window surface's next commit, which this asks for.
        wl_subsurface_set_position(m_subsurface, placed.x(), placed.y());
        m_view.update(QRect(0, 0, 1, 1));
    }
    // A whole ratio is the buffer's scale; any other needs the viewport, which
    // maps the buffer's device pixels onto the view's logical ones.
    const int scale = wholeRatio ? static_cast<int>(ratio) : 1;
    if (scale != m_bufferScale) {
        wl_surface_set_buffer_scale(m_surface, scale);
        m_bufferScale = scale;
    }
    if (m_viewport != nullptr && (!wholeRatio || m_viewportSized)) {
        if (wholeRatio) {
            wp_viewport_set_destination(m_viewport, -1, -1);
            m_viewportSized = false;
        } else if (!m_viewportSized || placed.size() != m_placed.size()) {
            wp_viewport_set_destination(m_viewport, placed.width(), placed.height());
            m_viewportSized = true;
        }
    }
    m_placed = placed;
    m_ratio = ratio;
    m_deviceWidth =
        wholeRatio ? placed.width() * scale : static_cast<int>(std::lround(placed.width() * ratio));
    m_deviceHeight = wholeRatio ? placed.height() * scale
                                : static_cast<int>(std::lround(placed.height() * ratio));
    m_cellSize = DeviceCellSize(frame.zoom, ratio);
    return true;
}

double WaylandSurface::RatioFor(const Frame& frame) const {
    if (m_preferredScale > 0) return m_preferredScale;
    if (m_onCount == 1 && m_outputs != nullptr) {
        const double scale = m_outputs->ScaleOf(m_on[0]);
        if (scale > 0 && scale != std::floor(scale)) return scale;
    }
    return frame.qtRatio;
}

void WaylandSurface::OnEnter(void* data, wl_surface*, wl_output* output) {
    auto& self = *static_cast<WaylandSurface*>(data);
    if (self.m_outputs == nullptr || self.m_outputs->ScaleOf(output) <= 0 ||
        self.m_onCount == self.m_on.size()) {
        return;  // not one of ours
    }
    self.m_on[self.m_onCount++] = output;
    self.ScaleMayHaveChanged();
}

void WaylandSurface::OnLeave(void* data, wl_surface*, wl_output* output) {
    auto& self = *static_cast<WaylandSurface*>(data);
    const auto end = self.m_on.begin() + static_cast<std::ptrdiff_t>(self.m_onCount);
    const auto gone = std::find(self.m_on.begin(), end, output);
    if (gone == end) return;
    std::copy(gone + 1, end, gone);
    --self.m_onCount;
    self.ScaleMayHaveChanged();
}

void WaylandSurface::OnPreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale120) {
    static_cast<WaylandSurface*>(data)->SetScale(scale120 / 120.0);
}

void WaylandSurface::SetScale(double preferred) {
    if (preferred == m_preferredScale) return;
    m_preferredScale = preferred;
    ScaleMayHaveChanged();
}

// A new scale shows at once, with the last frame asked for.
void WaylandSurface::ScaleMayHaveChanged() {
    if (m_mapped && m_frame.grid != nullptr && RatioFor(m_frame) != m_ratio &&
        PlaceOverView(m_frame))
        Show(m_frame);
}

bool WaylandSurface::Present(const Frame& frame) {
    m_frame = frame;
    m_pending = false;
    if (m_view.width() <= 0 || m_view.height() <= 0 || !FindParent()) return false;
    if (m_surface == nullptr) AttachToParent();
    if (!PlaceOverView(frame)) return false;
    Show(frame);
    return true;
}

void WaylandSurface::Hide() {
    m_pending = false;
    if (m_surface == nullptr || !m_mapped) return;
    wl_surface_attach(m_surface, nullptr, 0, 0);
    wl_surface_commit(m_surface);
    wl_display_flush(m_display);
    m_mapped = false;
    m_chain.Unmapped();
}

bool WaylandSurface::Allocate(Buffer& buffer, int width, int height) {
    Drop(buffer);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    if (bytes > static_cast<std::size_t>(INT32_MAX)) return false;
    const int fd = memfd_create("kelmora-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* pixels = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, static_cast<std::int32_t>(bytes));
    buffer.handle = wl_shm_pool_create_buffer(
        pool, 0, width, height, static_cast<std::int32_t>(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    static const wl_buffer_listener listener = {&WaylandSurface::OnRelease};
    wl_buffer_add_listener(buffer.handle, &listener, &buffer);
    buffer.pixels = static_cast<std::uint32_t*>(pixels);
    buffer.bytes = bytes;
    m_chain.SetPixels(buffer.index, {buffer.pixels, width, height, width});
    return true;
}

void WaylandSurface::Drop(Buffer& buffer) {
    if (buffer.handle == nullptr) return;
    wl_buffer_destroy(buffer.handle);
    munmap(buffer.pixels, buffer.bytes);
    buffer.handle = nullptr;
    buffer.pixels = nullptr;
}

// The buffers go with the surface: a compositor need not give back what was
// attached to a surface that is gone.
void WaylandSurface::DropBuffers() {
    for (Buffer& buffer : m_buffers) Drop(buffer);
    m_chain.Forget();
}

void WaylandSurface::OnRelease(void* data, wl_buffer*) {
    auto& buffer = *static_cast<Buffer*>(data);
    WaylandSurface& owner = *buffer.owner;
    owner.m_chain.Released(buffer.index);
    if (owner.m_pending && owner.m_surface != nullptr) owner.Show(owner.m_frame);
}

// Brings a free buffer up to the grid, then hands it over with the rows that
// differ from the frame the compositor was last given.
void WaylandSurface::Show(const Frame& frame) {
    const int index = m_chain.Choose(m_deviceWidth, m_deviceHeight);
    m_pending = index < 0;
    if (m_pending) return;
    Buffer& buffer = m_buffers[static_cast<std::size_t>(index)];
    if (!m_chain.HasPixels(index, m_deviceWidth, m_deviceHeight) &&
        !Allocate(buffer, m_deviceWidth, m_deviceHeight)) {
        return;
    }
    const SwapChain::Damage damage = m_chain.Draw(index, *frame.grid, *frame.colors, m_cellSize);
    if (damage.none) return;
    wl_surface_attach(m_surface, buffer.handle, 0, 0);
    Damage(damage);
    wl_surface_commit(m_surface);
    m_chain.Attached(index, *frame.grid);
    m_mapped = true;
    wl_display_flush(m_display);
}

// Damage in buffer pixels where the surface takes it (version 4), else in the
// surface's own pixels, rounded outwards.
void WaylandSurface::Damage(const SwapChain::Damage& damage) {
    const bool inBuffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_surface)) >= 4;
    if (damage.whole) {
        if (inBuffer) {
            wl_surface_damage_buffer(m_surface, 0, 0, INT32_MAX, INT32_MAX);
        } else {
            wl_surface_damage(m_surface, 0, 0, INT32_MAX, INT32_MAX);
        }
        return;
    }
    for (const PixelBand& band : damage.bands) {
        if (inBuffer) {
            wl_surface_damage_buffer(m_surface, 0, band.top, m_deviceWidth, band.bottom - band.top);
        } else {
            const int top = static_cast<int>(std::floor(band.top / m_ratio));
            const int bottom = static_cast<int>(std::ceil(band.bottom / m_ratio));
            wl_surface_damage(m_surface, 0, top, m_placed.width(), bottom - top);
        }
    }
}

}  // namespace kelmora
