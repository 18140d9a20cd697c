// How the game's frame reaches the window: the device size, the surface drawn into, the kept frame
// and the rows a tick repaints.
#include "view/frame_presenter.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/window_system.h"
#include "view/backing_store.h"

namespace kelmora {
namespace {

Q_LOGGING_CATEGORY(lcPresent, "kelmora.present", QtInfoMsg)

}  // namespace

FramePresenter::FramePresenter(QWidget& view, const MazeGrid& grid, const PlayState& play,
                               SurfaceMaker makeSurface)
    : m_view(view),
      m_grid(grid),
      m_play(play),
      m_onX11(OnX11()),
      m_makeSurface(std::move(makeSurface)) {}

FramePresenter::~FramePresenter() { StopFollowingScreen(); }

void FramePresenter::SetColors(const ColorTable& colors) { m_colors = OpaqueCopy(colors); }

int FramePresenter::CellSize() const {
    return PresentsOnItsOwnSurface() ? m_surface->CellSize() : QtCellSize();
}

int FramePresenter::QtCellSize() const { return DeviceCellSize(m_play.m_zoom, m_ratio); }

int FramePresenter::DeviceWidth() const {
    return PresentsOnItsOwnSurface() ? m_surface->DeviceWidth() : m_deviceWidth;
}

int FramePresenter::DeviceHeight() const {
    return PresentsOnItsOwnSurface() ? m_surface->DeviceHeight() : m_deviceHeight;
}

void FramePresenter::AllowOwnSurface(bool allowed) {
    m_ownSurfaceAllowed = allowed;
    if (!allowed) ChoosePath();
}

// The device pixels the window's backing store has for the view. A move to a
// screen of another pixel ratio may change them without a size message, so
// every tick and paint checks; false while the client area is empty.
bool FramePresenter::UpdateDeviceSize() {
    const qreal ratio = m_view.devicePixelRatioF();
    const int deviceWidth = qRound(m_view.width() * ratio),
              deviceHeight = qRound(m_view.height() * ratio);
    if (ratio != m_ratio || deviceWidth != m_deviceWidth || deviceHeight != m_deviceHeight) {
        m_ratio = ratio;
        m_deviceWidth = deviceWidth;
        m_deviceHeight = deviceHeight;
        m_frame = QImage();
        m_pixels.reset();
        m_tracker.Invalidate();
        const std::size_t mostBands = static_cast<std::size_t>(std::max(0, deviceHeight)) / 2 + 2;
        m_bandRects.resize(mostBands);
        m_lostRows.reserve(mostBands);
    }
    return deviceWidth > 0 && deviceHeight > 0;
}

void FramePresenter::Resized() {
    UpdateDeviceSize();
    m_tracker.Invalidate();
    // The own surface follows the view's size at once, not at the next tick.
    if (PresentsOnItsOwnSurface() && m_view.isVisible() && UpdateDeviceSize()) ChoosePath();
}

void FramePresenter::SetCovered(bool covered) {
    m_covered = covered;
    if (covered) ChoosePath();
}

// Nothing is drawn while nobody can see the window; the tick is shown once the window is
// exposed again.
void FramePresenter::PresentTick() {
    if (!m_view.isVisible() || !WindowInSight()) {
        m_tickUnseen = true;
        return;
    }
    if (!UpdateDeviceSize()) return;
    m_tickUnseen = false;
    if (!ChoosePath()) RepaintThroughQt();
}

// An expose paints nothing of the view's by itself: Qt's widgets flush what their backing
// store holds, and a subsurface keeps its last frame. So a tick that came while the window
// was out of sight (Qt 6.4 on Wayland takes a window whose frame callback is late for
// unexposed) is presented once Qt has handled the expose; else a paused game would go on
// showing the tick before it.
void FramePresenter::Exposed() {
    if (!m_tickUnseen) return;
    QMetaObject::invokeMethod(
        &m_view,
        [this] {
            if (m_tickUnseen) PresentTick();
        },
        Qt::QueuedConnection);
}

// Qt knows whether the window is exposed; on X11 the window manager may also keep it
// minimised but mapped, and other windows may cover it wholly (X11Visibility).
bool FramePresenter::WindowInSight() {
    QWindow* window = m_view.window()->windowHandle();
    if (window == nullptr || !window->isExposed()) return false;
    if (window != m_screenWindow) FollowScreen(*window);
    if (!m_onX11) return true;
    if (!m_x11Sight || m_x11Sight->Window() != window->winId()) {
        m_x11Sight = X11Visibility::Follow(*window, [this] {
            m_tracker.Invalidate();
            m_view.update();
        });
    }
    return !m_x11Sight || !m_x11Sight->OutOfSight();
}

// When an output's scale changes, Qt 6.4 gives the windows on it their new pixel ratio
// without an expose or a paint, and the compositor goes on showing the last frame scaled;
// only the screen's logical geometry tells of it. So a change of the screen's geometry, or a
// move to another screen, presents the grid again at once, as a tick would: a paused game
// shows no tick to mend it.
void FramePresenter::FollowScreen(QWindow& window) {
    StopFollowingScreen();
    m_screenWindow = &window;
    window.installEventFilter(&m_exposeWatcher);
    m_screenMoved = QObject::connect(&window, &QWindow::screenChanged, [this](QScreen* screen) {
        FollowScreenGeometry(screen);
        PresentTick();
    });
    FollowScreenGeometry(window.screen());
}

void FramePresenter::FollowScreenGeometry(QScreen* screen) {
    QObject::disconnect(m_screenResized);
    if (screen != nullptr) {
        m_screenResized =
            QObject::connect(screen, &QScreen::geometryChanged, [this] { PresentTick(); });
    }
}

void FramePresenter::StopFollowingScreen() {
    QObject::disconnect(m_screenMoved);
    QObject::disconnect(m_screenResized);
    if (m_screenWindow) m_screenWindow->removeEventFilter(&m_exposeWatcher);
    m_screenWindow = nullptr;
}

// The one place that decides which way the frames go: on the view's own surface
// where it may be had and can show them, else through Qt's backing store, the
// surface then taken off the screen. Only the surface knows whether it can show a
// frame, so where the way is the own surface this shows the tick's frame there.
// Each new way, or new reason for the backing store, is logged. True when the frame
// went on the own surface.
bool FramePresenter::ChoosePath() {
    const char* why = nullptr;  // the backing store's reason
    if (!m_ownSurfaceAllowed) {
        why = "not allowed";
    } else if (m_covered) {
        why = "covered by the title";
    } else {
        if (!m_surfaceTried) {
            m_surfaceTried = true;
            m_surface = m_makeSurface(m_view, m_noSurface);
        }
        why = m_surface != nullptr ? PresentOnOwnSurface() : m_noSurface;
    }
    const PresentPath path = why == nullptr ? PresentPath::OwnSurface : PresentPath::BackingStore;
    if (path == PresentPath::BackingStore && m_surface) m_surface->Hide();
    if (path != m_path) {
        // Under the view's subsurface Qt paints black, and over the frames on the window's
        // surface Qt's own go up: either way the backing store holds no frame of the grid.
        if (path == PresentPath::BackingStore) m_tracker.Invalidate();
        // What the subsurface leaves of the view shows the window's surface, painted black.
        if (path == PresentPath::OwnSurface && !m_surface->OnWindowSurface()) m_view.update();
    }
    if (path != m_path || why != m_pathReason) {
        if (why == nullptr) {
            qCDebug(lcPresent, "own surface");
        } else {
            qCDebug(lcPresent, "backing store: %s", why);
        }
    }
    m_path = path;
    m_pathReason = why;
    return path == PresentPath::OwnSurface;
}

// Why the surface could not show the frame; nullptr when it did.
const char* FramePresenter::PresentOnOwnSurface() {
    const WaylandSurface::Presented presented =
        m_surface->Present({&m_grid, &m_colors, m_play.m_zoom, m_ratio});
    return presented == WaylandSurface::Presented::Shown ? nullptr : WaylandSurface::Why(presented);
}

// A tick repaints only the rows of the cells that changed, across the whole
// width (see the README's benchmarks for why bands), or everything when the
// tracker cannot follow the change cell by cell.
void FramePresenter::RepaintThroughQt() {
    m_tickWhole = m_tracker.FindChanges(m_grid, m_deviceWidth, m_deviceHeight, QtCellSize());
    if (!m_tickWhole && m_tracker.Bands().empty()) return;  // nothing on screen changes
    m_tickPaint = true;
    if (m_tickWhole) {
        m_view.repaint();
    } else {
        m_view.repaint(BandsToRegion());
    }
    m_tickPaint = false;
}

// Device rows to logical ones, rounded outwards (a pixel more at a fractional
// ratio, where Qt rounds the region back to device pixels).
const QRegion& FramePresenter::BandsToRegion() {
    const qreal ratio = m_ratio;
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    std::size_t count = 0;
    for (const PixelBand& band : m_tracker.Bands()) {
        const int top = std::max(0, static_cast<int>(std::floor(band.top / ratio)) - margin);
        const int bottom =
            std::min(m_view.height(), static_cast<int>(std::ceil(band.bottom / ratio)) + margin);
        if (count > 0 && m_bandRects[count - 1].bottom() + 1 >= top) {
            m_bandRects[count - 1].setBottom(bottom - 1);
        } else {
            m_bandRects[count++] = QRect(0, top, m_view.width(), bottom - top);
        }
    }
    m_bandRegion.setRects(m_bandRects.data(), static_cast<int>(count));
    return m_bandRegion;
}

// A zero-filled frame of the view's device size, drawn 1:1 (its pixel ratio set, so Qt does not
// scale it).
PixelSurface FramePresenter::OwnFrame() {
    if (!m_pixels) {
        m_pixels = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(m_deviceWidth) *
                                                     static_cast<std::size_t>(m_deviceHeight));
        m_frame = QImage(reinterpret_cast<uchar*>(m_pixels.get()), m_deviceWidth, m_deviceHeight,
                         m_deviceWidth * 4, QImage::Format_RGB32);
        m_frame.setDevicePixelRatio(m_ratio);
    }
    return {m_pixels.get(), m_deviceWidth, m_deviceHeight, m_deviceWidth};
}

// The tick's own paint writes only the changed cells, and again whatever the
// backing store cleared; in a buffer other than the one drawn last, everything
// (the screen outside the changed rows needs nothing new then). Any other paint
// (an expose, the title, a grab, or a tick's paint that Qt widened) renders the
// whole frame; one that covers only part of the view asks once for the rest
// too, since the frame may have changed there unseen.
//
// Under the own subsurface the paint is black, the colour of pixels no cell covers, for
// what the subsurface leaves of the view. Where the frames go to the window's own surface
// Qt's buffer replaces the last of them, so the paint draws the frame as any other.
void FramePresenter::Paint(const QRegion& region) {
    if (!UpdateDeviceSize()) return;
    QPainter painter(&m_view);
    if (PresentsOnItsOwnSurface() && !m_surface->OnWindowSurface()) {
        painter.fillRect(region.boundingRect(), QColor::fromRgb(UncoveredPixel(m_colors)));
        m_tracker.Invalidate();
        return;
    }
    if (PresentsOnItsOwnSurface()) m_surface->WindowRepainted();
    PixelSurface surface = BackingStorePixels(painter, m_ratio, m_deviceWidth, m_deviceHeight);
    const bool direct = surface.pixels != nullptr;
    if (!direct) surface = OwnFrame();
    const bool tickBands = m_tickPaint && !m_tickWhole && region == m_bandRegion;
    if (!m_tickPaint || (!m_tickWhole && !tickBands)) m_tracker.Invalidate();
    if (direct && tickBands) {
        FindLostRows(region, surface, m_ratio, m_lostRows);
    } else {
        m_lostRows.clear();  // the whole frame is drawn, or the frame is our own
    }
    const bool whole = m_tracker.Draw(m_grid, m_colors, surface, QtCellSize(), m_lostRows);
    if (!direct) painter.drawImage(0, 0, m_frame);
    if (whole && !tickBands && !m_restRequested &&
        !QRegion(m_view.rect()).subtracted(region).isEmpty()) {
        m_restRequested = true;
        m_view.update();
    } else {
        m_restRequested = false;
    }
}

}  // namespace kelmora
