// How the game's frame reaches the window: the device size, the surface drawn into, the kept frame
// and the rows a tick repaints.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/play_state.h"
#include "platform/event_tap.h"
#include "platform/wayland_surface.h"
#include "platform/x11_visibility.h"
#include "view/pixels/frame_tracker.h"
#include "view/pixels/renderer.h"
#include "world/world.h"

class QPainter;
class QScreen;
class QWidget;
class QWindow;

namespace kelmora {

// Which way the frames of the ticks go to the screen.
enum class PresentPath {
    BackingStore,  // painted through Qt
    OwnSurface,    // on the view's own Wayland surface
};

// Shows the grid in the view at the play state's zoom, exactly as RenderCells
// draws it into a black buffer of the view's device size, and at each
// tick writes only what changed. On Wayland it presents through a surface of
// its own above the view (see WaylandSurface); elsewhere, and while another
// widget covers the view, through Qt's backing store. Which of the two, and why,
// is logged under the category kelmora.present (QT_LOGGING_RULES=kelmora.present.debug=true).
class FramePresenter {
public:
    // Makes the view's own surface, or none and says why not.
    using SurfaceMaker = std::function<std::unique_ptr<WaylandSurface>(QWidget&, const char*&)>;

    // The grid and the play state are the engine's, which outlives the presenter. The
    // own surface, where it may be had, is made by makeSurface at the first tick that
    // could use it.
    FramePresenter(QWidget& view, const MazeGrid& grid, const PlayState& play,
                   SurfaceMaker makeSurface = &WaylandSurface::Create);
    ~FramePresenter();
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // The colours as the game defines them (made opaque here for the screen).
    void SetColors(const ColorTable& colors);

    // The tick's repaint: before it returns, the window shows the grid as it is now.
    void PresentTick();
    // The view's paint event for the region Qt is about to flush.
    void Paint(const QRegion& region);
    // The view's size changed.
    void Resized();
    // While another widget lies over the view (the title), only Qt can compose
    // the two: everything goes through the backing store.
    void SetCovered(bool covered);

    // The frame's size in device pixels and the cell edge in device pixels, as
    // last shown, on whichever surface shows it.
    int DeviceWidth() const;
    int DeviceHeight() const;
    int CellSize() const;
    // True when ticks go through the presenter's own Wayland surface.
    bool PresentsOnItsOwnSurface() const { return m_path == PresentPath::OwnSurface; }
    // The tick's frame waits for the compositor (its frame callback, a buffer back).
    bool FramePending() const { return PresentsOnItsOwnSurface() && m_surface->FramePending(); }
    // Whether it may (by default where it can): off, everything goes through Qt's
    // backing store, as where the surface cannot be made. For tests and benchmarks.
    void AllowOwnSurface(bool allowed);

private:
    bool UpdateDeviceSize();
    bool WindowInSight();
    void Exposed();
    void FollowScreen(QWindow& window);
    void FollowScreenGeometry(QScreen* screen);
    void StopFollowingScreen();
    int QtCellSize() const;
    bool ChoosePath();
    const char* PresentOnOwnSurface();
    void RepaintThroughQt();
    const QRegion& BandsToRegion();
    PixelSurface OwnFrame();

    QWidget& m_view;
    const MazeGrid& m_grid;
    const PlayState& m_play;
    ColorTable m_colors{};  // opaque, for Qt's 32-bit surfaces

    // The client area in device pixels. The frame is kept where it is drawn: in
    // the window's backing store, or where that cannot be written directly, in
    // m_pixels, drawn 1:1 onto the window. The tracker brings it up to date.
    int m_deviceWidth = 0, m_deviceHeight = 0;
    qreal m_ratio = 1;
    std::unique_ptr<std::uint32_t[]> m_pixels;  // made when first needed
    QImage m_frame;                             // wraps m_pixels without copying
    FrameTracker m_tracker;
    bool m_tickPaint = false;        // the paint under way is the tick's own
    bool m_tickWhole = false;        // ... and the tracker found it must render the whole frame
    bool m_restRequested = false;    // a partial paint asked for the rest of the view
    std::vector<QRect> m_bandRects;  // the tracker's bands in the widget's coordinates
    QRegion m_bandRegion;
    std::vector<PixelBand> m_lostRows;  // device rows the backing store cleared before a paint

    bool m_onX11;
    std::unique_ptr<X11Visibility> m_x11Sight;  // on X11, from the first tick on
    QPointer<QWindow> m_screenWindow;           // the window whose screen and exposes are followed
    QMetaObject::Connection m_screenMoved, m_screenResized;
    EventTap m_exposeWatcher{[this](const QEvent& event) {
        if (event.type() == QEvent::Expose) Exposed();
    }};
    bool m_tickUnseen = false;  // a tick came while the window was out of sight
    bool m_covered = false;
    bool m_ownSurfaceAllowed = true;
    SurfaceMaker m_makeSurface;
    bool m_surfaceTried = false;
    const char* m_noSurface = nullptr;          // why the surface could not be made
    std::unique_ptr<WaylandSurface> m_surface;  // none off Wayland, or where it cannot be made
    PresentPath m_path = PresentPath::BackingStore;
    const char* m_pathReason = nullptr;  // why the backing store, as last logged
};

}  // namespace kelmora
