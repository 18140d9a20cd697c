// The Wayland requests the game view's own surface makes, and the events it is told of.
#pragma once

#include <memory>

#include "view/pixels/frame_tracker.h"

class QWindow;
struct wl_output;
struct wl_surface;

namespace kelmora {

// What the compositor tells the view's surface.
class SurfaceEvents {
public:
    virtual void Released(int buffer) = 0;              // wl_buffer.release
    virtual void Entered(const wl_output* output) = 0;  // wl_surface.enter
    virtual void Left(const wl_output* output) = 0;     // wl_surface.leave
    virtual void PreferredScale(double scale) = 0;      // wp_fractional_scale_v1
    virtual void FrameDone() = 0;                       // the frame callback asked for last

protected:
    ~SurfaceEvents() = default;
};

// Each request of the view's surface, one call each, and the buffers it draws into, as
// the one seam between the surface's decisions (WaylandSurface) and libwayland
// (WaylandSurfaceCompositor): a test gives the surface a compositor of its own. The
// frames go to a surface of the view's own, made with CreateSurface, then its other
// objects, and destroyed with all of them by DestroySurface; or to the window's own
// surface, Qt's, taken with UseWindowSurface and let go by DestroySurface, which then
// destroys nothing of Qt's. Buffers are numbered as the surface's SwapChain numbers them.
class SurfaceCompositor {
public:
    virtual ~SurfaceCompositor() = default;

    // The window's own surface, which the view's hangs from; none while it has none.
    virtual wl_surface* ParentOf(QWindow& window) = 0;
    // Whether Qt has the window exposed: not while it is hidden, nor (Qt 6.4) while the
    // frame callback of Qt's own last commit is late.
    virtual bool Exposed(const QWindow& window) const = 0;
    // What the compositor offers: wp_viewporter; wp_fractional_scale_manager_v1, which
    // tells each surface the scale it would like; damage in buffer pixels (wl_surface 4,
    // for the surface the requests go to now).
    virtual bool HasViewporter() const = 0;
    virtual bool HasFractionalScale() const = 0;
    virtual bool DamagesInBuffer() const = 0;
    // Whether the outputs' scales are followed (the compositor offers xdg-output), and an
    // output's scale read from its mode and logical size: 0 while unknown, or for an
    // output not followed.
    virtual bool FollowsOutputs() const = 0;
    virtual double ScaleOf(const wl_output* output) const = 0;
    // The scale of the output Qt has the window on (its screen's), read the same way; 0 where
    // unknown.
    virtual double ScaleOfWindowsScreen(QWindow& window) const = 0;
    // The ratio Qt draws the window's own buffers at: its platform window's, which in Qt 6.4
    // stays what it was when the window last entered an output, however that output's scale
    // changed since (the widgets' ratio follows the output).
    virtual double QtBufferRatio(QWindow& window) const = 0;
    // Qt maps its own buffers onto the window with a viewport of its own (Qt 6.5 and later,
    // where the compositor tells fractional scales): it then never sets their buffer scale,
    // and takes it to be 1.
    virtual bool QtMapsItsBuffers() const = 0;

    // wl_compositor.create_surface, with no input region; its events (and those of its
    // buffers, frame callbacks and fractional scale) go to `events` until DestroySurface.
    virtual void CreateSurface(SurfaceEvents& events) = 0;
    // The window's own surface: the requests below go to it, the events of the buffers and
    // frame callbacks to `events`, until DestroySurface.
    virtual void UseWindowSurface(wl_surface* window, SurfaceEvents& events) = 0;
    virtual void CreateSubsurface(wl_surface* parent) = 0;  // wl_subcompositor.get_subsurface
    virtual void SetDesync() = 0;                           // wl_subsurface.set_desync
    virtual void CreateViewport() = 0;                      // wp_viewporter.get_viewport
    virtual void
    CreateFractionalScale() = 0;        // wp_fractional_scale_manager_v1.get_fractional_scale
    virtual void DestroySurface() = 0;  // with the frame callback asked for

    virtual void SetPosition(int x, int y) = 0;              // wl_subsurface.set_position
    virtual void SetBufferScale(int scale) = 0;              // wl_surface.set_buffer_scale
    virtual void SetDestination(int width, int height) = 0;  // wp_viewport; -1, -1 for none
    virtual void SetOpaque(bool opaque) = 0;  // wl_surface.set_opaque_region: all, or none

    // A width x height buffer numbered `buffer`, its pixels in `pixels`, of a format
    // without alpha when opaque; false when the memory cannot be had.
    virtual bool AllocateBuffer(int buffer, int width, int height, bool opaque,
                                PixelSurface& pixels) = 0;
    virtual void DropBuffer(int buffer) = 0;

    virtual void Attach(int buffer) = 0;  // wl_surface.attach; -1 for none
    virtual void DamageBuffer(int x, int y, int width, int height) = 0;
    virtual void Damage(int x, int y, int width, int height) = 0;  // in surface pixels
    virtual void RequestFrame() = 0;  // wl_surface.frame, told with FrameDone
    virtual void ForgetFrame() = 0;   // the callback asked for is never told
    virtual void Commit() = 0;        // sent at once
};

// The compositor on Qt's Wayland connection; none unless Qt runs on Wayland and the
// compositor offers wl_compositor 3 or later, wl_subcompositor and wl_shm: whyNot then
// says which is missing.
std::unique_ptr<SurfaceCompositor> MakeWaylandSurfaceCompositor(const char*& whyNot);

}  // namespace kelmora
