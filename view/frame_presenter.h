// How the game's frame reaches the window: the device size, the surface drawn into, the kept frame
// and the rows a tick repaints.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/play_state.h"
#include "view/pixels/frame_tracker.h"
#include "view/pixels/renderer.h"
#include "world/world.h"

class QPainter;
class QWidget;

namespace kelmora {

class WaylandSurface;

// Shows the grid in the view at the play state's zoom, exactly as RenderCells
// draws it into a black buffer of the view's device size, and at each
// tick writes only what changed. On Wayland it presents through a surface of
// its own above the view (see WaylandSurface); elsewhere, and while another
// widget covers the view, through Qt's backing store.
class FramePresenter {
public:
    // The grid and the play state are the engine's, which outlives the presenter.
    FramePresenter(QWidget& view, const MazeGrid& grid, const PlayState& play);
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
    bool PresentsOnItsOwnSurface() const;
    // Whether it may (by default where it can): off, everything goes through Qt's
    // backing store, as where the surface cannot be made. For tests and benchmarks.
    void AllowOwnSurface(bool allowed);

private:
    bool UpdateDeviceSize();
    int QtCellSize() const;
    bool PresentOnOwnSurface();
    void RepaintThroughQt();
    const QRegion& BandsToRegion();
    void FindLostRows(const QRegion& region, const PixelSurface& surface);
    PixelSurface BackingStoreSurface(QPainter& painter) const;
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

    bool m_covered = false;
    bool m_ownSurfaceAllowed = true;
    bool m_surfaceTried = false;
    std::unique_ptr<WaylandSurface> m_surface;  // none off Wayland, or where it cannot be made
};

}  // namespace kelmora
