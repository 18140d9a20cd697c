// The game view's own Wayland surface: shared-memory buffers of its own over the view, damaged only
// where cells changed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>

#include "view/pixels/renderer.h"
#include "view/pixels/swap_chain.h"
#include "view/wayland_outputs.h"
#include "world/world.h"

class QWidget;
class QWindow;
struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;

namespace kelmora {

// Qt's Wayland backing store hands out several buffers in turn, copies the
// last one into the next (whole in Qt 6.4, what changed since in Qt 6.8) and
// clears the region about to be painted, so a tick through it costs far more
// than what changed. This is a
// desynchronised subsurface of the window's own surface, placed over the view,
// with shared-memory buffers of its own drawn in turn as a SwapChain.
class WaylandSurface {
public:
    // None unless the application runs on Wayland and the compositor offers
    // subsurfaces and shared memory.
    static std::unique_ptr<WaylandSurface> Create(QWidget& view);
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
    // Shows the frame over the view. False when it cannot (the window has no
    // surface now, or a fractional ratio needs a viewport the compositor lacks):
    // the caller then paints through Qt. When every buffer is still with the
    // compositor, the frame goes up as soon as one comes back.
    bool Present(const Frame& frame);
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
    // The Wayland side of each of the chain's buffers.
    struct Buffer {
        WaylandSurface* owner = nullptr;
        int index = 0;
        wl_buffer* handle = nullptr;
        std::uint32_t* pixels = nullptr;
        std::size_t bytes = 0;
    };

    // Watches the window for the moments its Wayland surface may come or go.
    class WindowWatcher : public QObject {
    public:
        explicit WindowWatcher(WaylandSurface& owner) : m_owner(owner) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        WaylandSurface& m_owner;
    };

    WaylandSurface(QWidget& view, wl_display* display);
    bool BindGlobals();
    bool FindParent();
    void OnWindowEvent(const QEvent& event);
    void AttachToParent();
    void DetachFromParent();
    bool PlaceOverView(const Frame& frame);
    double RatioFor(const Frame& frame) const;
    void SetScale(double preferred);
    void ScaleMayHaveChanged();
    static void OnEnter(void* data, wl_surface* surface, wl_output* output);
    static void OnLeave(void* data, wl_surface* surface, wl_output* output);
    bool Allocate(Buffer& buffer, int width, int height);
    void Drop(Buffer& buffer);
    void DropBuffers();
    void Show(const Frame& frame);
    void Damage(const SwapChain::Damage& damage);
    static void OnRelease(void* data, wl_buffer* buffer);
    static void OnPreferredScale(void* data, wp_fractional_scale_v1* scale, std::uint32_t scale120);

    QWidget& m_view;
    wl_display* m_display;
    wl_compositor* m_compositor = nullptr;
    wl_subcompositor* m_subcompositor = nullptr;
    wl_shm* m_shm = nullptr;
    wp_viewporter* m_viewporter = nullptr;
    wp_fractional_scale_manager_v1* m_fractionalScales = nullptr;

    WindowWatcher m_watcher{*this};
    QPointer<QWindow> m_window;      // the window watched
    wl_surface* m_parent = nullptr;  // the window's surface that the subsurface hangs from
    bool m_parentKnown = false;      // m_parent is the window's surface as it is now
    wl_surface* m_surface = nullptr;
    wl_subsurface* m_subsurface = nullptr;
    wp_viewport* m_viewport = nullptr;
    wp_fractional_scale_v1* m_fractionalScale = nullptr;
    double m_preferredScale = 0;  // none told yet
    const WaylandOutputs* m_outputs =
        nullptr;  // none where the compositor tells a fractional scale itself
    std::array<const wl_output*, 4> m_on{};  // the outputs the surface is on, as far as these go
    std::size_t m_onCount = 0;

    SwapChain m_chain;
    std::array<Buffer, SwapChain::MAX_BUFFERS> m_buffers;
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
