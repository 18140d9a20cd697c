// The game view's own Wayland frames: shared-memory buffers of its own, on a surface over the view
// or on the window's own, damaged only where cells changed, one per frame the compositor shows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/event_tap.h"
#include "platform/surface_compositor.h"
#include "platform/surface_size.h"
#include "view/pixels/renderer.h"
#include "view/pixels/swap_chain.h"
#include "world/world.h"

class QScreen;
class QWidget;
class QWindow;

namespace kelmora {

// Qt's Wayland backing store hands out several buffers in turn, copies the
// last one into the next (whole in Qt 6.4, what changed since in Qt 6.8) and
// clears the region about to be painted, so a tick through it costs far more
// than what changed. These are shared-memory buffers of the view's own, drawn in
// turn as a SwapChain, on one of two surfaces:
// - the window's own surface, Qt's, where the view is all of it (the compositor
//   draws the title bar, or the window is fullscreen) at a whole scale that Qt
//   draws at too: the compositor then composites one layer, not two (sway 1.7
//   composites a subsurface over the window without culling what it hides; weston
//   too costs more than twice as much with one);
// - else a desynchronised subsurface of it over the view, at the scale the
//   compositor prefers, covering the largest part of the view whose device size is
//   whole (SurfaceSizeFor), so that the compositor never resamples it.
// Each commit asks for a frame callback, and the next frame waits for it: the
// compositor gets at most one frame per frame it shows, and none while it shows
// none of the window (hidden, minimised, on another workspace), however often the
// game ticks. What it asks of the compositor goes through a SurfaceCompositor.
class WaylandSurface : private SurfaceEvents {
public:
    // None unless the application runs on Wayland and the compositor offers
    // subsurfaces and shared memory; whyNot then says why.
    static std::unique_ptr<WaylandSurface> Create(QWidget& view, const char*& whyNot);
    WaylandSurface(QWidget& view, std::unique_ptr<SurfaceCompositor> compositor);
    ~WaylandSurface();
    WaylandSurface(const WaylandSurface&) = delete;
    WaylandSurface& operator=(const WaylandSurface&) = delete;

    // The grid at a zoom over the view, whose pixel ratio Qt gives as qtRatio. The grid
    // is read again whenever a frame goes up, which may be after Present returned.
    struct Frame {
        const MazeGrid* grid = nullptr;
        const ColorTable* colors = nullptr;
        int zoom = 1;
        double qtRatio = 1;
    };
    enum class Presented {
        Shown,            // or it goes up as soon as the compositor is ready for it
        NoWindowSurface,  // the view is empty, or the window has no surface now
        NoViewport,       // the ratio is a fraction and the compositor has no viewporter
        TooSmall,         // no part of the view has a whole device size at the ratio
        NoBuffer,         // the shared memory cannot be had
    };
    static const char* Why(Presented presented);

    // Shows the frame over the view. When it cannot, the surface is taken off the
    // screen and the caller paints through Qt.
    Presented Present(const Frame& frame);
    // Takes the frames off the screen until the next Present.
    void Hide();
    // Qt painted the window's own surface: where the frames go to that surface, the
    // compositor now shows Qt's buffer, so the next frame is drawn whole.
    void WindowRepainted();

    // Which surface shows the frames: the window's own (Qt's), or one over the view.
    bool OnWindowSurface() const { return m_layer == Layer::Window; }
    // A frame waits for the compositor: for the frame callback, or for a buffer.
    bool FramePending() const { return m_pending; }

    // The frame last shown: device pixels per logical one, the size in device
    // pixels and the cell edge. The ratio is the compositor's preferred scale for
    // this surface where it tells one (Qt 6.4 does not use it for its own
    // windows, Qt 6.8 does); else the scale of the output the surface is on, from
    // the output's size (WaylandOutputs); else Qt's.
    double Ratio() const { return m_ratio; }
    int DeviceWidth() const { return m_size.deviceWidth; }
    int DeviceHeight() const { return m_size.deviceHeight; }
    int CellSize() const { return m_cellSize; }

private:
    enum class Layer { None, Subsurface, Window };

    // What the window's surface was taken for the frames at: where any of it changes,
    // the subsurface finds the scale again.
    struct WindowScale {
        const QScreen* screen = nullptr;
        int qt120 = 0;      // Qt's ratio
        int output120 = 0;  // the output's, as far as known
    };

    bool FindParent();
    void OnWindowEvent(const QEvent& event);
    bool ViewIsWholeWindow() const;
    bool MayUseWindowSurface(const Frame& frame) const;
    WindowScale WindowScaleNow(const Frame& frame) const;
    double OutputScale() const;
    bool ScaleTold() const;
    void UseWindowSurface(const Frame& frame);
    void AttachToParent();
    int QtBufferScale() const;
    void GiveQtItsBufferScale();
    void DetachFromParent(bool keepBuffers);
    Presented PlaceOverView(const Frame& frame);
    double RatioFor(const Frame& frame) const;
    void ScaleMayHaveChanged();
    void DropBuffers();
    void ForgetFrame();
    bool Show(const Frame& frame);
    void ShowPending();
    void Damage(const SwapChain::Damage& damage);

    void Released(int buffer) override;
    void Entered(const wl_output* output) override;
    void Left(const wl_output* output) override;
    void PreferredScale(double scale) override;
    void FrameDone() override;

    QWidget& m_view;
    std::unique_ptr<SurfaceCompositor> m_compositor;

    // Watches the window for the moments its Wayland surface may come or go.
    EventTap m_watcher{[this](const QEvent& event) { OnWindowEvent(event); }};
    QPointer<QWindow> m_window;      // the window watched
    wl_surface* m_parent = nullptr;  // the window's surface
    bool m_parentKnown = false;      // m_parent is the window's surface as it is now
    bool m_parentGone = false;       // the window was hidden since: Qt destroyed m_parent
    Layer m_layer = Layer::None;     // where the frames go
    WindowScale m_windowScale;       // on the window's surface: taken at this
    double m_preferredScale = 0;     // none told yet
    // The outputs the surface is on, as far as known (each object bound for one: Qt's and
    // the outputs' watcher's), and whether the compositor took it off the last of them.
    std::array<const wl_output*, 8> m_on{};
    std::size_t m_onCount = 0;
    std::size_t m_onUnlisted = 0;  // entered beyond what m_on holds
    bool m_offEveryOutput = false;

    SwapChain m_chain;
    std::array<bool, SwapChain::MAX_BUFFERS> m_opaqueBuffers{};  // each buffer's format
    QRect m_placed;  // where the view lies in the window's surface, logical pixels
    SurfaceSize m_size;
    double m_ratio = 1;
    int m_cellSize = 1;
    int m_bufferScale = 1;
    bool m_viewportSized = false;
    bool m_opaque = false;  // the subsurface is declared opaque
    bool m_mapped = false;
    bool m_frameRequested = false;  // the last commit's frame callback has not come
    bool m_pending = false;         // a frame waits for the callback or a buffer
    Frame m_frame;                  // the frame last asked for
};

}  // namespace kelmora
