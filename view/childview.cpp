// The game view: owns the engine, hosts it (timer, dialogs, painting) and shows the torus.
#include "view/childview.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "dialogs/about_dlg.h"
#include "dialogs/dlg_author.h"
#include "dialogs/dlg_next_stage.h"
#include "dialogs/owned_dialog.h"
#include "view/keymap.h"

namespace kelmora {

CChildView::CChildView(EntropySource& entropy, QWidget* parent)
    : QWidget(parent),
      m_engine(std::make_unique<Engine>(static_cast<GameHost&>(*this), entropy)),
      m_timer(this),
      m_xkbKeycodes(PlatformReportsXkbKeycodes()) {
    // Every paint covers the whole client area from the pixel buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(0, 0);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CChildView::OnTimer);
}

CChildView::~CChildView() { m_timer.stop(); }

bool CChildView::OnCreate() {
    const bool colorsOk = BuildColorTable(m_colors);
    Q_ASSERT_X(colorsOk, "childview", "colour table entry 128 is not yellow");
    m_screenColors = OpaqueCopy(m_colors);
    m_engine->NewStage();
    m_title = new CTitleWnd(this);
    m_title->setGeometry(rect());
    return colorsOk;
}

void CChildView::OnKeyDown(std::uint32_t virtualKey, HeldModifiers held) {
    m_engine->OnKeyDown(virtualKey, held);
}

void CChildView::OnTimer() {
    m_engine->OnTimer();
    if (m_closeAfterTick && !m_engine->TickBusy()) {
        m_closeAfterTick = false;
        window()->close();
    }
}

void CChildView::CloseWindowAfterTick() {
    m_closeAfterTick = true;
    if (m_openDialog) m_openDialog->reject();
}

// Every key is taken here, accepted or not, so none reaches the frame. While a
// dialog is open the game is paused and keys belong to the dialog, which blocks
// the window they would come through.
void CChildView::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (m_openDialog) return;
    const std::uint32_t virtualKey = VirtualKeyFromEvent(*event, m_xkbKeycodes);
    if (virtualKey != 0) OnKeyDown(virtualKey, HeldModifiersOf(*event));
}

void CChildView::resizeEvent(QResizeEvent* event) {
    OnSize(event->size().width(), event->size().height());
}

void CChildView::OnSize(int cx, int cy) {
    UpdateDeviceSize();
    m_tracker.Invalidate();
    if (m_title) {
        m_title->setGeometry(0, 0, cx, cy);
        m_title->raise();
        m_title->show();
    }
}

// The device pixels the window's backing store has for the view. A move to a
// screen of another pixel ratio may change them without a size message, so
// every tick and paint checks; false while the client area is empty.
bool CChildView::UpdateDeviceSize() {
    const qreal ratio = devicePixelRatioF();
    const int deviceWidth = qRound(width() * ratio), deviceHeight = qRound(height() * ratio);
    if (ratio != m_ratio || deviceWidth != m_deviceWidth || deviceHeight != m_deviceHeight) {
        m_ratio = ratio;
        m_deviceWidth = deviceWidth;
        m_deviceHeight = deviceHeight;
        m_frame = QImage();
        m_pixels.reset();
        m_tracker.Invalidate();
        m_bandRects.resize(static_cast<std::size_t>(std::max(0, deviceHeight)) / 2 + 2);
    }
    return deviceWidth > 0 && deviceHeight > 0;
}

int CChildView::CellSize() const { return DeviceCellSize(m_engine->Play().m_zoom, m_ratio); }

// A tick repaints only the rows of the cells that changed, across the whole
// width (see the README's benchmarks for why bands), or everything when the
// tracker cannot follow the change cell by cell.
void CChildView::RepaintView() {
    if (!isVisible() || !UpdateDeviceSize()) return;
    m_tickWhole = m_tracker.FindChanges(m_engine->Grid(), m_deviceWidth, m_deviceHeight, CellSize());
    if (!m_tickWhole && m_tracker.Bands().empty()) return;  // nothing on screen changes
    m_tickPaint = true;
    if (m_tickWhole) {
        repaint();
    } else {
        repaint(BandsToRegion());
    }
    m_tickPaint = false;
}

// Device rows to logical ones, rounded outwards (a pixel more at a fractional
// ratio, where Qt rounds the region back to device pixels).
const QRegion& CChildView::BandsToRegion() {
    const qreal ratio = m_ratio;
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    std::size_t count = 0;
    for (const PixelBand& band : m_tracker.Bands()) {
        const int top = std::max(0, static_cast<int>(std::floor(band.top / ratio)) - margin);
        const int bottom = std::min(height(), static_cast<int>(std::ceil(band.bottom / ratio)) + margin);
        if (count > 0 && m_bandRects[count - 1].bottom() + 1 >= top) {
            m_bandRects[count - 1].setBottom(bottom - 1);
        } else {
            m_bandRects[count++] = QRect(0, top, width(), bottom - top);
        }
    }
    m_bandRegion.setRects(m_bandRects.data(), static_cast<int>(count));
    return m_bandRegion;
}

// The backing store's own pixels under the view, when the painter draws
// straight into a 32-bit image 1:1 and the whole view lies inside it; else none.
PixelSurface CChildView::BackingStoreSurface(QPainter& painter) const {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) return {};
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) {
        return {};
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != m_ratio || transform.m22() != m_ratio) return {};
    const int left = static_cast<int>(transform.dx()), top = static_cast<int>(transform.dy());
    if (left != transform.dx() || top != transform.dy() || left < 0 || top < 0 ||
        left + m_deviceWidth > image->width() || top + m_deviceHeight > image->height()) {
        return {};
    }
    const uchar* shared = image->constBits();
    uchar* bits = image->bits();  // the backing store's image is not shared, so this copies nothing
    if (bits != shared) return {};
    const std::ptrdiff_t stride = image->bytesPerLine() / 4;
    return {reinterpret_cast<std::uint32_t*>(bits) + top * stride + left, m_deviceWidth, m_deviceHeight, stride};
}

// A zero-filled frame of the view's device size, drawn 1:1 (its pixel ratio set, so Qt does not scale it).
PixelSurface CChildView::OwnSurface() {
    if (!m_pixels) {
        m_pixels = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(m_deviceWidth) *
                                                     static_cast<std::size_t>(m_deviceHeight));
        m_frame = QImage(reinterpret_cast<uchar*>(m_pixels.get()), m_deviceWidth, m_deviceHeight,
                         m_deviceWidth * 4, QImage::Format_RGB32);
        m_frame.setDevicePixelRatio(m_ratio);
    }
    return {m_pixels.get(), m_deviceWidth, m_deviceHeight, m_deviceWidth};
}

void CChildView::paintEvent(QPaintEvent* event) { OnPaint(event->region()); }

// The tick's own paint writes only the changed cells. Any other paint (an
// expose, the title, a grab, or a tick's paint that Qt widened) renders the
// whole frame; one that did so but covers only part of the view asks once for
// the rest too, since the frame may have changed there.
void CChildView::OnPaint(const QRegion& region) {
    if (!UpdateDeviceSize()) return;
    QPainter painter(this);
    PixelSurface surface = BackingStoreSurface(painter);
    const bool direct = surface.pixels != nullptr;
    if (!direct) surface = OwnSurface();
    if (!m_tickPaint || (!m_tickWhole && region != m_bandRegion)) m_tracker.Invalidate();
    const bool whole = m_tracker.Draw(m_engine->Grid(), m_screenColors, surface, CellSize());
    if (!direct) painter.drawImage(0, 0, m_frame);
    if (whole && !m_restRequested && !QRegion(rect()).subtracted(region).isEmpty()) {
        m_restRequested = true;
        update();
    } else {
        m_restRequested = false;
    }
}

void CChildView::StopTimer() { m_timer.stop(); }

void CChildView::StartTimer(int periodMs) { m_timer.start(periodMs); }

// Every dialog is a window of the main window: transient for it, modal to it and
// centred over it. The main window's close box still works meanwhile (on X11
// through CloseRequestFilter; see CMainFrame::closeEvent); the busy tick pauses
// the game.
int CChildView::RunDialog(QDialog& dialog) {
    if (m_closeAfterTick) return QDialog::Rejected;
    m_openDialog = &dialog;
    const int result = RunOwnedDialog(dialog);
    m_openDialog = nullptr;
    return result;
}

bool CChildView::RunStageResultDialog(const StageReport& report) {
    CDlgNextStage dialog(window());
    dialog.SetMessage(report.outcome);
    dialog.m_elapsed = report.elapsed;
    dialog.m_skipped = report.skipped;
    dialog.m_currentHp = report.currentHp;
    dialog.m_nextStageAliens = report.nextStageAliens;
    return RunDialog(dialog) == QDialog::Accepted;
}

void CChildView::RunAuthorNotesDialog() {
    CDlgAuthor dialog(window());
    RunDialog(dialog);
}

void CChildView::RunVersionDialog() {
    CAboutDlg dialog(window());
    RunDialog(dialog);
}

bool CChildView::TitleExists() { return m_title != nullptr; }

void CChildView::RepaintTitle() { m_title->repaint(); }

void CChildView::MinimiseTitle() { m_title->hide(); }

void CChildView::DestroyTitle() { delete m_title; }

}  // namespace kelmora
