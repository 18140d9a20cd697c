// The game view's own Wayland surface: shared-memory buffers of its own over the view, damaged only
// where cells changed.
#include "platform/wayland_surface.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>

namespace kelmora {

std::unique_ptr<WaylandSurface> WaylandSurface::Create(QWidget& view, const char*& whyNot) {
    std::unique_ptr<SurfaceCompositor> compositor = MakeWaylandSurfaceCompositor(whyNot);
    if (compositor == nullptr) return nullptr;
    return std::make_unique<WaylandSurface>(view, std::move(compositor));
}

WaylandSurface::WaylandSurface(QWidget& view, std::unique_ptr<SurfaceCompositor> compositor)
    : m_view(view), m_compositor(std::move(compositor)) {}

WaylandSurface::~WaylandSurface() {
    if (m_window) m_window->removeEventFilter(&m_watcher);
    DetachFromParent();
}

const char* WaylandSurface::Why(Presented presented) {
    switch (presented) {
        case Presented::Shown: return "shown";
        case Presented::NoWindowSurface: return "the window has no surface";
        case Presented::NoViewport: return "a fractional scale and no viewporter";
        case Presented::NoBuffer: return "no shared memory for a buffer";
    }
    return "";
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
        m_parent = m_compositor->ParentOf(*window);
        m_parentKnown = true;
    }
    return m_parent != nullptr;
}

// A desynchronised subsurface shows each of its commits at once, not only with
// the window's next commit.
void WaylandSurface::AttachToParent() {
    m_compositor->CreateSurface(*this);
    m_compositor->CreateSubsurface(m_parent);
    m_compositor->SetDesync();
    m_onCount = 0;
    if (m_compositor->HasViewporter()) {
        m_compositor->CreateViewport();
        // Where the compositor tells the scale it would like, the surface draws at it.
        if (m_compositor->HasFractionalScale()) m_compositor->CreateFractionalScale();
    }
    m_attached = true;
    m_preferredScale = 0;
    m_placed = QRect();
    m_bufferScale = 1;
    m_viewportSized = false;
    m_mapped = false;
    m_chain.Unmapped();
}

// The buffers go with the surface: a compositor need not give back what was
// attached to a surface that is gone.
void WaylandSurface::DetachFromParent() {
    if (!m_attached) return;
    m_compositor->DestroySurface();
    m_attached = false;
    DropBuffers();
    m_pending = false;
    m_mapped = false;
}

void WaylandSurface::DropBuffers() {
    for (int k = 0; k < SwapChain::MAX_BUFFERS; ++k) m_compositor->DropBuffer(k);
    m_chain.Forget();
}

// The view's rectangle in the window's surface, which on Qt's own title bar
// (client-side decorations) starts with the decoration's margins, and the
// frame's size in device pixels. False when the ratio cannot be shown exactly.
bool WaylandSurface::PlaceOverView(const Frame& frame) {
    const double ratio = RatioFor(frame);
    const bool wholeRatio = ratio == std::floor(ratio);
    if (!wholeRatio && !m_compositor->HasViewporter()) return false;
    const QMargins margins = m_window->frameMargins();
    const QRect placed(
        m_view.mapTo(m_view.window(), QPoint(0, 0)) + QPoint(margins.left(), margins.top()),
        m_view.size());
    if (placed.topLeft() != m_placed.topLeft()) {
        // Applied with the window surface's next commit, which this asks for.
        m_compositor->SetPosition(placed.x(), placed.y());
        m_view.update(QRect(0, 0, 1, 1));
    }
    // A whole ratio is the buffer's scale; any other needs the viewport, which
    // maps the buffer's device pixels onto the view's logical ones.
    const int scale = wholeRatio ? static_cast<int>(ratio) : 1;
    if (scale != m_bufferScale) {
        m_compositor->SetBufferScale(scale);
        m_bufferScale = scale;
    }
    if (m_compositor->HasViewporter() && (!wholeRatio || m_viewportSized)) {
        if (wholeRatio) {
            m_compositor->SetDestination(-1, -1);
            m_viewportSized = false;
        } else if (!m_viewportSized || placed.size() != m_placed.size()) {
            m_compositor->SetDestination(placed.width(), placed.height());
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
    if (m_onCount == 1) {
        const double scale = m_compositor->ScaleOf(m_on[0]);
        if (scale > 0 && scale != std::floor(scale)) return scale;
    }
    return frame.qtRatio;
}

void WaylandSurface::Entered(const wl_output* output) {
    if (m_compositor->ScaleOf(output) <= 0 || m_onCount == m_on.size()) return;  // not one of ours
    m_on[m_onCount++] = output;
    ScaleMayHaveChanged();
}

void WaylandSurface::Left(const wl_output* output) {
    const auto end = m_on.begin() + static_cast<std::ptrdiff_t>(m_onCount);
    const auto gone = std::find(m_on.begin(), end, output);
    if (gone == end) return;
    std::copy(gone + 1, end, gone);
    --m_onCount;
    ScaleMayHaveChanged();
}

void WaylandSurface::PreferredScale(double scale) {
    if (scale == m_preferredScale) return;
    m_preferredScale = scale;
    ScaleMayHaveChanged();
}

// A new scale shows at once, with the last frame asked for.
void WaylandSurface::ScaleMayHaveChanged() {
    if (m_mapped && m_frame.grid != nullptr && RatioFor(m_frame) != m_ratio &&
        PlaceOverView(m_frame) && !Show(m_frame))
        Hide();
}

WaylandSurface::Presented WaylandSurface::Present(const Frame& frame) {
    m_frame = frame;
    m_pending = false;
    Presented presented = Presented::Shown;
    if (m_view.width() <= 0 || m_view.height() <= 0 || !FindParent()) {
        presented = Presented::NoWindowSurface;
    } else {
        if (!m_attached) AttachToParent();
        if (!PlaceOverView(frame)) {
            presented = Presented::NoViewport;
        } else if (!Show(frame)) {
            presented = Presented::NoBuffer;
        }
    }
    // Nothing stale may stay over the view that Qt now paints.
    if (presented != Presented::Shown) Hide();
    return presented;
}

void WaylandSurface::Hide() {
    m_pending = false;
    if (!m_attached || !m_mapped) return;
    m_compositor->Attach(-1);
    m_compositor->Commit();
    m_mapped = false;
    m_chain.Unmapped();
}

void WaylandSurface::Released(int buffer) {
    m_chain.Released(buffer);
    if (m_pending && m_attached && !Show(m_frame)) Hide();
}

// Brings a free buffer up to the grid, then hands it over with the rows that
// differ from the frame the compositor was last given. False when a buffer
// cannot be made.
bool WaylandSurface::Show(const Frame& frame) {
    const int index = m_chain.Choose(m_deviceWidth, m_deviceHeight);
    m_pending = index < 0;
    if (m_pending) return true;
    if (!m_chain.HasPixels(index, m_deviceWidth, m_deviceHeight)) {
        m_compositor->DropBuffer(index);
        PixelSurface pixels{};
        const bool made =
            m_compositor->AllocateBuffer(index, m_deviceWidth, m_deviceHeight, pixels);
        m_chain.SetPixels(index, pixels);
        if (!made) return false;
    }
    const SwapChain::Damage damage = m_chain.Draw(index, *frame.grid, *frame.colors, m_cellSize);
    if (damage.none) return true;
    m_compositor->Attach(index);
    Damage(damage);
    m_compositor->Commit();
    m_chain.Attached(index, *frame.grid);
    m_mapped = true;
    return true;
}

// Damage in buffer pixels where the surface takes it (version 4), else in the
// surface's own pixels, rounded outwards.
void WaylandSurface::Damage(const SwapChain::Damage& damage) {
    const bool inBuffer = m_compositor->DamagesInBuffer();
    if (damage.whole) {
        if (inBuffer) {
            m_compositor->DamageBuffer(0, 0, INT32_MAX, INT32_MAX);
        } else {
            m_compositor->Damage(0, 0, INT32_MAX, INT32_MAX);
        }
        return;
    }
    for (const PixelBand& band : damage.bands) {
        if (inBuffer) {
            m_compositor->DamageBuffer(0, band.top, m_deviceWidth, band.bottom - band.top);
        } else {
            const int top = static_cast<int>(std::floor(band.top / m_ratio));
            const int bottom = static_cast<int>(std::ceil(band.bottom / m_ratio));
            m_compositor->Damage(0, top, m_placed.width(), bottom - top);
        }
    }
}

}  // namespace kelmora
