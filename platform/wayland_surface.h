// The game view's own Wayland surface: shared-memory buffers of its own over the view, damaged only
// where cells changed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/surface_compositor.h"
#include "view/pixels/renderer.h"
#include "view/pixels/swap_chain.h"
#include "world/world.h"

class QWidget;
class QWindow;

namespace kelmora {

// Qt's Wayland backing store hands out several buffers in turn, copies the
// last one into the next (whole in Qt 6.4, what changed since in Qt 6.8) and
// clears the region about to be painted, so a tick through it costs far more
// than what changed. This is a desynchronised subsurface of the window's own
// surface, placed over the view, with shared-memory buffers of its own drawn in
// turn as a SwapChain. What it asks of the compositor goes through a
// SurfaceCompositor.
class WaylandSurface : private SurfaceEvents {
public:
    // None unless the application runs on Wayland and the compositor offers
    // subsurfaces and shared memory; whyNot then says why.
    static std::unique_ptr<WaylandSurface> Create(QWidget& view, const char*& whyNot);
    WaylandSurface(QWidget& view, std::unique_ptr<SurfaceCompositor> compositor);
    ~WaylandSurface();
    WaylandSurface(const WaylandSurface&) = delete;
    WaylandSurface& operator=(const WaylandSurface&) = delete;

    // The grid at a zoom over the view, whose pixel ratio Qt gives as qtRatio.
    struct Frame {
        const MazeGrid* grid = nullptr;
        const ColorTable* colors = nullptr;
        int zoom = 1;
        double qtRatio = 1;
    };
    enum class Presented {
        Shown,            // or it goes up as soon as the compositor gives back a buffer
        NoWindowSurface,  // the view is empty, or the window has no surface now
        NoViewport,       // the ratio is a fraction and the compositor has no viewporter
        NoBuffer,         // the shared memory cannot be had
    };
    static const char* Why(Presented presented);

    // Shows the frame over the view. When it cannot, the surface is taken off the
    // screen and the caller paints through Qt.
    Presented Present(const Frame& frame);
    // Takes the surface off the screen until the next Present.
    void Hide();

    // The frame last shown: device pixels per logical one, the size in device
    // pixels and the cell edge. The ratio is the compositor's preferred scale for
    // this surface where it tells one (Qt 6.4 does not use it for its own
    // windows, Qt 6.8 does);
    // else, on an output scaled by a fraction, that fraction (WaylandOutputs);
    // else Qt's.
    double Ratio() const { return m_ratio; }
    int DeviceWidth() const { return m_deviceWidth; }
    int DeviceHeight() const { return m_deviceHeight; }
    int CellSize() const { return m_cellSize; }

private:
    // Watches the window for the moments its Wayland surface may come or go.
    class WindowWatcher : public QObject {
    public:
        explicit WindowWatcher(WaylandSurface& owner) : m_owner(owner) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        WaylandSurface& m_owner;
    };

    bool FindParent();
    void OnWindowEvent(const QEvent& event);
    void AttachToParent();
    void DetachFromParent();
    bool PlaceOverView(const Frame& frame);
    double RatioFor(const Frame& frame) const;
    void ScaleMayHaveChanged();
    void DropBuffers();
    bool Show(const Frame& frame);
    void Damage(const SwapChain::Damage& damage);

    void Released(int buffer) override;
    void Entered(const wl_output* output) override;
    void Left(const wl_output* output) override;
    void PreferredScale(double scale) override;

    QWidget& m_view;
    std::unique_ptr<SurfaceCompositor> m_compositor;

    WindowWatcher m_watcher{*this};
    QPointer<QWindow> m_window;              // the window watched
    wl_surface* m_parent = nullptr;          // the window's surface that the subsurface hangs from
    bool m_parentKnown = false;              // m_parent is the window's surface as it is now
    bool m_attached = false;                 // the subsurface exists
    double m_preferredScale = 0;             // none told yet
    std::array<const wl_output*, 4> m_on{};  // the outputs the surface is on, as far as known
    std::size_t m_onCount = 0;

    SwapChain m_chain;
    QRect m_placed;  // where the surface lies in the window's surface, logical pixels
    double m_ratio = 1;
    int m_deviceWidth = 0, m_deviceHeight = 0, m_cellSize = 1;
    int m_bufferScale = 1;
    bool m_viewportSized = false;
    bool m_mapped = false;
    bool m_pending = false;  // a frame waits for a buffer to come back
    Frame m_frame;           // the frame last asked for
};

}  // namespace kelmora
