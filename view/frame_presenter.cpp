// How the game's frame reaches the window: the device size, the surface drawn into, the kept frame
// and the rows a tick repaints.
#include "view/frame_presenter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/wayland_surface.h"

namespace kelmora {
namespace {

// Rows a = [top, bottom) and b overlap or touch.
bool Touch(const PixelBand& a, const PixelBand& b) {
    return a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

FramePresenter::FramePresenter(QWidget& view, const MazeGrid& grid, const PlayState& play)
    : m_view(view), m_grid(grid), m_play(play) {}

FramePresenter::~FramePresenter() = default;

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

bool FramePresenter::PresentsOnItsOwnSurface() const {
    return m_surface != nullptr && !m_covered && m_ownSurfaceAllowed;
}

void FramePresenter::AllowOwnSurface(bool allowed) {
    m_ownSurfaceAllowed = allowed;
    if (!allowed && m_surface) m_surface->Hide();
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
    if (PresentsOnItsOwnSurface() && m_view.isVisible() && UpdateDeviceSize())
        PresentOnOwnSurface();
}

void FramePresenter::SetCovered(bool covered) {
    m_covered = covered;
    if (covered && m_surface) m_surface->Hide();
}

void FramePresenter::PresentTick() {
    if (!m_view.isVisible() || !UpdateDeviceSize()) return;
    if (!m_covered && m_ownSurfaceAllowed && !m_surface && !m_surfaceTried) {
        m_surfaceTried = true;
        const char* whyNot = nullptr;
        m_surface = WaylandSurface::Create(m_view, whyNot);
    }
    if (PresentsOnItsOwnSurface() && PresentOnOwnSurface()) return;
    RepaintThroughQt();
}

bool FramePresenter::PresentOnOwnSurface() {
    return m_surface->Present({&m_grid, &m_colors, m_play.m_zoom, m_ratio}) ==
           WaylandSurface::Presented::Shown;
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

// The device rows of the region's rectangles that the backing store cleared
// before this paint, rounded outwards (by a row more at a fractional ratio,
// whatever way Qt rounds its fill), merged. Every pixel the view draws is
// opaque, so a transparent one where it drew before was cleared: Qt's backing
// stores clear the region they are about to paint when they keep alpha (its
// Wayland ones always, its xcb one only for a window with alpha, in 6.4 and
// 6.8), and then the whole region.
void FramePresenter::FindLostRows(const QRegion& region, const PixelSurface& surface) {
    m_lostRows.clear();
    const int margin = m_ratio == std::floor(m_ratio) ? 0 : 1;
    for (const QRect& rect : region) {
        const PixelBand rows{
            std::max(0, static_cast<int>(std::floor(rect.top() * m_ratio)) - margin),
            std::min(m_deviceHeight,
                     static_cast<int>(std::ceil((rect.bottom() + 1) * m_ratio)) + margin)};
        const int x =
            std::clamp(static_cast<int>(std::ceil(rect.left() * m_ratio)), 0, m_deviceWidth - 1);
        const int y =
            std::clamp(static_cast<int>(std::ceil(rect.top() * m_ratio)), 0, m_deviceHeight - 1);
        if ((surface.pixels[y * surface.stride + x] >> 24) != 0) continue;  // kept
        if (!m_lostRows.empty() && Touch(m_lostRows.back(), rows)) {
            m_lostRows.back().top = std::min(m_lostRows.back().top, rows.top);
            m_lostRows.back().bottom = std::max(m_lostRows.back().bottom, rows.bottom);
        } else if (m_lostRows.size() < m_lostRows.capacity()) {
            m_lostRows.push_back(rows);
        } else {
            m_lostRows.back().bottom = std::max(m_lostRows.back().bottom, rows.bottom);
        }
    }
}

// The backing store's own pixels under the view, when the painter draws
// straight into a 32-bit image 1:1 and the whole view lies inside it; else none.
PixelSurface FramePresenter::BackingStoreSurface(QPainter& painter) const {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) return {};
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied) {
        return {};
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != m_ratio ||
        transform.m22() != m_ratio)
        return {};
    const int left = static_cast<int>(transform.dx()), top = static_cast<int>(transform.dy());
    if (left != transform.dx() || top != transform.dy() || left < 0 || top < 0 ||
        left + m_deviceWidth > image->width() || top + m_deviceHeight > image->height()) {
        return {};
    }
    const uchar* shared = image->constBits();
    uchar* bits = image->bits();  // the backing store's image is not shared, so this copies nothing
    if (bits != shared) return {};
    const std::ptrdiff_t stride = image->bytesPerLine() / 4;
    return {reinterpret_cast<std::uint32_t*>(bits) + top * stride + left, m_deviceWidth,
            m_deviceHeight, stride};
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
void FramePresenter::Paint(const QRegion& region) {
    if (!UpdateDeviceSize()) return;
    QPainter painter(&m_view);
    PixelSurface surface = BackingStoreSurface(painter);
    const bool direct = surface.pixels != nullptr;
    if (!direct) surface = OwnFrame();
    const bool tickBands = m_tickPaint && !m_tickWhole && region == m_bandRegion;
    if (!m_tickPaint || (!m_tickWhole && !tickBands)) m_tracker.Invalidate();
    if (direct && tickBands) {
        FindLostRows(region, surface);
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
