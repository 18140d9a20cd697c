// The game view's own Wayland frames: shared-memory buffers of its own, on a surface over the view
// or on the window's own, damaged only where cells changed, one per frame the compositor shows.
#include "platform/wayland_surface.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>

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
    DetachFromParent(false);
}

const char* WaylandSurface::Why(Presented presented) {
    switch (presented) {
        case Presented::Shown: return "shown";
        case Presented::NoWindowSurface: return "the window has no surface";
        case Presented::NoViewport: return "a fractional scale and no viewporter";
        case Presented::TooSmall: return "no part of the view has a whole device size";
        case Presented::NoBuffer: return "no shared memory for a buffer";
    }
    return "";
}

// Qt destroys the window's surface when the window is hidden and makes a new
// one when it is shown again (Qt 6.4 and 6.8 alike); the window is unexposed
// in between. So once the window was hidden, its surface is looked up afresh
// when it is exposed again (the new one may even lie where the old one did),
// and the frames' surface made anew; until then the last frame stays up. Qt 6.4
// also takes a window whose frame callback is late for unexposed, and exposed
// again when it comes: that window keeps its surface, and the frames theirs
// (mutter 43 under load; a new subsurface would send a frame and have Qt paint).
void WaylandSurface::OnWindowEvent(const QEvent& event) {
    if (event.type() == QEvent::Hide) {
        m_parentKnown = false;
        m_parentGone = true;
    } else if (event.type() == QEvent::Expose && m_window && !m_compositor->Exposed(*m_window)) {
        m_parentKnown = false;
    } else if (event.type() == QEvent::PlatformSurface &&
               static_cast<const QPlatformSurfaceEvent&>(event).surfaceEventType() ==
                   QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        DetachFromParent(false);
        m_parent = nullptr;
        m_parentKnown = false;
    }
}

// False while the window has no surface to hang from.
bool WaylandSurface::FindParent() {
    QWindow* window = m_view.window()->windowHandle();
    if (window != m_window) {
        if (m_window) m_window->removeEventFilter(&m_watcher);
        DetachFromParent(false);
        m_parent = nullptr;
        m_window = window;
        if (window != nullptr) window->installEventFilter(&m_watcher);
        m_parentKnown = false;
    }
    if (!m_parentKnown) {
        if (window == nullptr || window->handle() == nullptr || !m_compositor->Exposed(*window))
            return false;
        wl_surface* parent = m_compositor->ParentOf(*window);
        if (m_parentGone || parent != m_parent) {
            DetachFromParent(false);
            m_parent = parent;
        }
        m_parentGone = false;
        m_parentKnown = true;
    }
    return m_parent != nullptr;
}

// The view is all of the window's surface: no title bar of Qt's, the view filling the
// window.
bool WaylandSurface::ViewIsWholeWindow() const {
    return m_window->frameMargins().isNull() &&
           m_view.mapTo(m_view.window(), QPoint(0, 0)) == QPoint(0, 0) &&
           m_view.size() == m_view.window()->size();
}

// The frames go to the window's own surface where it is all view, at a whole scale that Qt
// draws its own buffers there at too (so that whichever of the two the compositor shows, and
// whenever Qt commits, the surface's buffer scale fits it), and that the compositor told the
// view's subsurface: the window's surface tells the view nothing of its own (Qt has its
// events). Once there, they stay while the window's screen, Qt's ratio and the output's
// scale stay as they were (the compositor may scale the output by a fraction while Qt 6.4
// keeps its whole ratio): else the subsurface finds the scale anew.
bool WaylandSurface::MayUseWindowSurface(const Frame& frame) const {
    const int qt120 = Scale120(frame.qtRatio);
    if (qt120 <= 0 || qt120 % 120 != 0 ||
        qt120 != Scale120(m_compositor->QtBufferRatio(*m_window)) || !ViewIsWholeWindow())
        return false;
    if (m_layer == Layer::Window) {
        const WindowScale now = WindowScaleNow(frame);
        return now.screen == m_windowScale.screen && now.qt120 == m_windowScale.qt120 &&
               now.output120 == m_windowScale.output120;
    }
    return m_layer == Layer::Subsurface && ScaleTold() && Scale120(RatioFor(frame)) == qt120;
}

WaylandSurface::WindowScale WaylandSurface::WindowScaleNow(const Frame& frame) const {
    return {m_window->screen(), Scale120(frame.qtRatio), Scale120(OutputScale())};
}

// The scale of the outputs the surface was last known to be on (the largest, where it is on
// several, as compositors draw it there best); until the compositor tells a new surface any
// whose scale is known (sway 1.7 under load: some frames later), the output's Qt has the
// window on, not Qt's whole ratio. 0 if unknown.
double WaylandSurface::OutputScale() const {
    double scale = 0;
    for (std::size_t k = 0; k < m_onCount; ++k)
        scale = std::max(scale, m_compositor->ScaleOf(m_on[k]));
    if (scale <= 0 && m_window != nullptr) return m_compositor->ScaleOfWindowsScreen(*m_window);
    return scale;
}

// The compositor told the subsurface its scale: the preferred one, where it tells one; else
// the output's, where the outputs are followed; else there is nothing to wait for.
bool WaylandSurface::ScaleTold() const {
    if (m_preferredScale > 0) return true;
    if (m_compositor->HasViewporter() && m_compositor->HasFractionalScale()) return false;
    return !m_compositor->FollowsOutputs() || OutputScale() > 0;
}

// The subsurface goes with its buffers: what it shows goes when the window's surface shows
// the next frame, sent with it.
void WaylandSurface::UseWindowSurface(const Frame& frame) {
    DetachFromParent(false);
    m_compositor->UseWindowSurface(m_parent, *this);
    m_layer = Layer::Window;
    m_offEveryOutput = false;  // the window's surface tells this object nothing of its outputs
    m_windowScale = WindowScaleNow(frame);
    m_bufferScale = 0;  // Qt's, not known here
    m_placed = QRect();
    m_mapped = false;
    m_chain.Unmapped();
}

// A desynchronised subsurface shows each of its commits at once, not only with
// the window's next commit; but it joins the window's surface only with that commit, which
// this asks Qt for (else it may never show where Qt has nothing to paint, as after the
// window was exposed again).
void WaylandSurface::AttachToParent() {
    m_compositor->CreateSurface(*this);
    m_compositor->CreateSubsurface(m_parent);
    m_compositor->SetDesync();
    m_view.update(QRect(0, 0, 1, 1));
    m_onCount = 0;
    m_onUnlisted = 0;
    m_offEveryOutput = false;
    if (m_compositor->HasViewporter()) {
        m_compositor->CreateViewport();
        // Where the compositor tells the scale it would like, the surface draws at it.
        if (m_compositor->HasFractionalScale()) m_compositor->CreateFractionalScale();
    }
    m_layer = Layer::Subsurface;
    m_preferredScale = 0;
    m_placed = QRect();
    m_size = {};
    m_bufferScale = 1;
    m_viewportSized = false;
    m_opaque = false;
    m_mapped = false;
    m_chain.Unmapped();
}

// The buffers go with the subsurface: a compositor need not give back what was attached
// to a surface that is gone. Leaving the window's surface, the buffer it shows is kept
// until Qt's next frame there gives it back (asked for here), and the rest for the next
// surface.
void WaylandSurface::DetachFromParent(bool keepBuffers) {
    if (m_layer == Layer::Window) m_view.update();
    if (m_layer != Layer::None) m_compositor->DestroySurface();
    m_layer = Layer::None;
    m_frameRequested = false;
    if (keepBuffers) {
        m_chain.Unmapped();
    } else {
        DropBuffers();
    }
    m_pending = false;
    m_mapped = false;
}

void WaylandSurface::DropBuffers() {
    for (int k = 0; k < SwapChain::MAX_BUFFERS; ++k) m_compositor->DropBuffer(k);
    m_chain.Forget();
}

// Where the frames lie and their size in device pixels. On the window's surface: all of
// it, at Qt's scale, which the frames' commits set as the buffer scale: after a change of
// the output's scale Qt 6.4 may not yet have sent its own when a frame goes up (sway
// showed such a frame at twice its size). On the subsurface: the view's rectangle in the window's
// surface, which on Qt's own title bar (client-side decorations) starts with the decoration's
// margins, as much of it as has a whole device size (SurfaceSizeFor); declared opaque
// where Qt draws something of its own beside the view (its title bar), so that the
// compositor need not draw what lies under it. Where the view is all of the window it is
// not, even where the last logical row or column of the view is left to Qt's surface: a
// compositor that culls what an opaque surface hides would stop sending the window's own
// surface its frame callbacks (wlroots' scene where it covers all of it; KWin 5.27 after
// fullscreen, with that strip left at 1.25), and Qt would take the window for unexposed
// and stop painting and resizing it; the frames would stop with it.
WaylandSurface::Presented WaylandSurface::PlaceOverView(const Frame& frame) {
    if (m_layer == Layer::Window) {
        const int scale = Scale120(frame.qtRatio) / 120;
        m_placed = m_view.rect();
        m_size = {m_view.width(),          m_view.height(), m_view.width() * scale,
                  m_view.height() * scale, scale,           false};
        m_ratio = scale;
        m_cellSize = DeviceCellSize(frame.zoom, m_ratio);
        return Presented::Shown;
    }
    const double ratio = RatioFor(frame);
    const SurfaceSize size = SurfaceSizeFor(m_view.width(), m_view.height(), ratio);
    if (size.viewport && !m_compositor->HasViewporter()) return Presented::NoViewport;
    if (size.Empty()) return Presented::TooSmall;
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
    if (size.bufferScale != m_bufferScale) {
        m_compositor->SetBufferScale(size.bufferScale);
        m_bufferScale = size.bufferScale;
    }
    const bool newCover =
        size.logicalWidth != m_size.logicalWidth || size.logicalHeight != m_size.logicalHeight;
    if (size.viewport && (!m_viewportSized || newCover)) {
        m_compositor->SetDestination(size.logicalWidth, size.logicalHeight);
        m_viewportSized = true;
    } else if (!size.viewport && m_viewportSized) {
        m_compositor->SetDestination(-1, -1);
        m_viewportSized = false;
    }
    // What the window shows beside the surface is black (the view's paints), once painted.
    if (newCover && !size.CoversView(m_view.width(), m_view.height())) m_view.update();
    const bool opaque = !ViewIsWholeWindow();
    if (opaque != m_opaque) {
        m_compositor->SetOpaque(opaque);
        m_opaque = opaque;
    }
    m_placed = placed;
    m_size = size;
    m_ratio = ratio;
    m_cellSize = DeviceCellSize(frame.zoom, ratio);
    return Presented::Shown;
}

double WaylandSurface::RatioFor(const Frame& frame) const {
    if (m_layer == Layer::Window) return frame.qtRatio;
    if (m_preferredScale > 0) return m_preferredScale;
    const double scale = OutputScale();
    return scale > 0 ? scale : frame.qtRatio;
}

void WaylandSurface::Entered(const wl_output* output) {
    m_offEveryOutput = false;
    if (m_onCount < m_on.size()) {
        m_on[m_onCount++] = output;
        ScaleMayHaveChanged();
    } else {
        ++m_onUnlisted;
    }
    ShowPending();
}

// A subsurface taken off the last output it was on is seen nowhere (mutter 43 minimising the
// window, which Qt still takes for exposed): its frames wait until it is on one again.
void WaylandSurface::Left(const wl_output* output) {
    const auto end = m_on.begin() + static_cast<std::ptrdiff_t>(m_onCount);
    const auto gone = std::find(m_on.begin(), end, output);
    if (gone == end) {
        if (m_onUnlisted > 0) --m_onUnlisted;
        return;
    }
    std::copy(gone + 1, end, gone);
    --m_onCount;
    m_offEveryOutput = m_onCount == 0 && m_onUnlisted == 0;
    ScaleMayHaveChanged();
}

void WaylandSurface::PreferredScale(double scale) {
    if (scale == m_preferredScale) return;
    m_preferredScale = scale;
    ScaleMayHaveChanged();
}

// A new scale shows as soon as the compositor takes a frame, with the last frame asked for.
void WaylandSurface::ScaleMayHaveChanged() {
    if (m_layer != Layer::Subsurface || !m_mapped || m_frame.grid == nullptr ||
        Scale120(RatioFor(m_frame)) == Scale120(m_ratio)) {
        return;
    }
    if (PlaceOverView(m_frame) != Presented::Shown || !Show(m_frame)) Hide();
}

WaylandSurface::Presented WaylandSurface::Present(const Frame& frame) {
    m_frame = frame;
    Presented presented = Presented::Shown;
    if (m_view.width() <= 0 || m_view.height() <= 0 || !FindParent()) {
        presented = Presented::NoWindowSurface;
    } else {
        const bool onWindow = MayUseWindowSurface(frame);
        if (m_layer == Layer::Window && !onWindow) {
            // Qt's next commit there has the buffer scale Qt's own buffers are drawn at, which
            // Qt does not set again unless its own ratio changes (sway 1.7 clipped the window
            // to a 1001 x 613 buffer of Qt's shown at the last frame's scale 3, for good).
            GiveQtItsBufferScale();
            DetachFromParent(true);
        }
        if (m_layer == Layer::Subsurface && onWindow) UseWindowSurface(frame);
        if (m_layer == Layer::None) AttachToParent();
        presented = PlaceOverView(frame);
        if (presented == Presented::Shown && !Show(frame)) presented = Presented::NoBuffer;
    }
    // Nothing stale may stay over the view that Qt now paints.
    if (presented != Presented::Shown) Hide();
    return presented;
}

// On the window's surface, Qt's next paint replaces the frame.
void WaylandSurface::Hide() {
    m_pending = false;
    ForgetFrame();
    if (m_layer == Layer::None || !m_mapped) return;
    if (m_layer == Layer::Subsurface) {
        m_compositor->Attach(-1);
        m_compositor->Commit();
    }
    m_mapped = false;
    m_chain.Unmapped();
}

// Qt sets the surface's buffer scale only when its own scale changes, and the frames set
// theirs after it, so Qt's buffer, committed after this paint, is given the scale it is
// drawn at: else the compositor shows it at the last frame's, or, where its size is no
// multiple of that, ends the game with a protocol error (Qt 6.8 on sway 1.10 going from 2
// to 3: a 960 x 723 buffer at scale 2).
void WaylandSurface::WindowRepainted() {
    if (m_layer != Layer::Window) return;
    m_chain.Unmapped();
    GiveQtItsBufferScale();
}

// The buffer scale Qt's own buffers for the window go up at: 1 where Qt maps them with a
// viewport of its own (Qt 6.8, which then goes from a whole scale to a fraction without
// setting it: sway 1.10 ended the game on a 474 x 263 buffer of Qt's at the frames' 3), else
// its ratio where that is whole.
int WaylandSurface::QtBufferScale() const {
    if (m_compositor->QtMapsItsBuffers()) return 1;
    const int qt120 = Scale120(m_compositor->QtBufferRatio(*m_window));
    return qt120 > 0 && qt120 % 120 == 0 ? qt120 / 120 : 1;
}

void WaylandSurface::GiveQtItsBufferScale() { m_compositor->SetBufferScale(QtBufferScale()); }

// A callback the compositor may never send (for a surface off the screen) is not waited for.
void WaylandSurface::ForgetFrame() {
    if (!m_frameRequested) return;
    m_compositor->ForgetFrame();
    m_frameRequested = false;
}

void WaylandSurface::Released(int buffer) {
    m_chain.Released(buffer);
    ShowPending();
}

void WaylandSurface::FrameDone() {
    m_frameRequested = false;
    ShowPending();
}

void WaylandSurface::ShowPending() {
    if (m_pending && m_layer != Layer::None && !m_frameRequested && !Show(m_frame)) Hide();
}

// Brings a free buffer up to the grid, then hands it over with the rows that differ from
// the frame the compositor was last given, and asks to be told when the compositor shows
// it. Until then, while the compositor holds every buffer, and while the surface shows on no
// output, the frame waits: the next one drawn is the grid as it is then. A surface with no
// buffer is on no output and shows nowhere until a frame goes up. False when a buffer
// cannot be made.
bool WaylandSurface::Show(const Frame& frame) {
    if (m_frameRequested || (m_offEveryOutput && m_mapped)) {
        m_pending = true;
        return true;
    }
    const int index = m_chain.Choose(m_size.deviceWidth, m_size.deviceHeight);
    m_pending = index < 0;
    if (m_pending) return true;
    const bool opaque = m_layer == Layer::Window || m_opaque;
    auto& bufferOpaque = m_opaqueBuffers[static_cast<std::size_t>(index)];
    if (!m_chain.HasPixels(index, m_size.deviceWidth, m_size.deviceHeight) ||
        bufferOpaque != opaque) {
        m_compositor->DropBuffer(index);
        PixelSurface pixels{};
        const bool made = m_compositor->AllocateBuffer(index, m_size.deviceWidth,
                                                       m_size.deviceHeight, opaque, pixels);
        m_chain.SetPixels(index, pixels);
        bufferOpaque = opaque;
        if (!made) return false;
    }
    const SwapChain::Damage damage = m_chain.Draw(index, *frame.grid, *frame.colors, m_cellSize);
    if (damage.none) return true;
    // The window's surface is Qt's too, and Qt commits there when it likes: each frame there
    // sets the scale its size was drawn for, or a compositor shows it at the wrong size or,
    // where the size is no multiple of the scale, ends the game with a protocol error; and
    // gives Qt's own back at once, for whatever Qt commits next.
    if (m_layer == Layer::Window) m_compositor->SetBufferScale(m_size.bufferScale);
    m_compositor->Attach(index);
    Damage(damage);
    m_compositor->RequestFrame();
    m_frameRequested = true;
    m_compositor->Commit();
    if (m_layer == Layer::Window && QtBufferScale() != m_size.bufferScale) GiveQtItsBufferScale();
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
    const double perLogical = static_cast<double>(m_size.deviceHeight) / m_size.logicalHeight;
    for (const PixelBand& band : damage.bands) {
        if (inBuffer) {
            m_compositor->DamageBuffer(0, band.top, m_size.deviceWidth, band.bottom - band.top);
        } else {
            const int top = static_cast<int>(std::floor(band.top / perLogical));
            const int bottom = static_cast<int>(std::ceil(band.bottom / perLogical));
            m_compositor->Damage(0, top, m_size.logicalWidth, bottom - top);
        }
    }
}

}  // namespace kelmora
