// The game view: owns the engine, hosts it (timer, dialogs, painting) and shows the torus.
#include "view/childview.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "dialogs/about_dlg.h"
#include "dialogs/dlg_author.h"
#include "dialogs/dlg_next_stage.h"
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
// dialog is open the game is paused and keys belong to the dialog.
void CChildView::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (m_openDialog) {
        m_openDialog->raise();
        m_openDialog->activateWindow();
        return;
    }
    const std::uint32_t virtualKey = VirtualKeyFromEvent(*event, m_xkbKeycodes);
    if (virtualKey != 0) OnKeyDown(virtualKey, HeldModifiersOf(*event));
}

void CChildView::resizeEvent(QResizeEvent* event) {
    OnSize(event->size().width(), event->size().height());
}

void CChildView::OnSize(int cx, int cy) {
    const qreal ratio = devicePixelRatioF();
    AllocateFrame(qRound(cx * ratio), qRound(cy * ratio), ratio);
    if (m_title) {
        m_title->setGeometry(0, 0, cx, cy);
        m_title->raise();
        m_title->show();
    }
}

// The buffer holds exactly the device pixels the window's backing store has
// for the view; a new one is zero-filled, so the strips no cell covers show black.
void CChildView::AllocateFrame(int deviceWidth, int deviceHeight, qreal ratio) {
    m_frame = QImage();
    m_pixels.reset();
    m_tracker.Invalidate();
    m_frameRatio = ratio;
    if (deviceWidth <= 0 || deviceHeight <= 0) return;
    m_pixels = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(deviceWidth) *
                                                 static_cast<std::size_t>(deviceHeight));
    m_frame = QImage(reinterpret_cast<uchar*>(m_pixels.get()), deviceWidth, deviceHeight, deviceWidth * 4,
                     QImage::Format_RGB32);
    m_frame.setDevicePixelRatio(ratio);  // so Qt draws it 1:1, never scaled
    m_bandRects.resize(static_cast<std::size_t>(deviceHeight / 2 + 2));
}

// A move to a screen of another pixel ratio may change the device size
// without a size message; every paint checks, and renders anew after a change.
bool CChildView::FrameMatchesDevice() {
    const qreal ratio = devicePixelRatioF();
    const int deviceWidth = qRound(width() * ratio), deviceHeight = qRound(height() * ratio);
    if (ratio != m_frameRatio || deviceWidth != m_frame.width() || deviceHeight != m_frame.height()) {
        AllocateFrame(deviceWidth, deviceHeight, ratio);
    }
    return m_pixels != nullptr;
}

int CChildView::CellSize() const { return DeviceCellSize(m_engine->Play().m_zoom, m_frameRatio); }

// A tick writes the changed cells into the kept frame and repaints only their
// rows, across the whole width (see the README's benchmarks for why bands).
void CChildView::RepaintView() {
    if (!isVisible() || !FrameMatchesDevice()) return;
    const bool whole = m_tracker.Update(m_engine->Grid(), m_screenColors, m_pixels.get(), m_frame.width(),
                                        m_frame.height(), CellSize());
    m_tickPaint = true;
    if (whole) {
        repaint();
    } else if (!m_tracker.Bands().empty()) {
        repaint(BandsToRegion());
    }
    m_tickPaint = false;
}

// Device rows to logical ones, rounded outwards (a pixel more at a fractional
// ratio, where Qt rounds the region back to device pixels).
const QRegion& CChildView::BandsToRegion() {
    const qreal ratio = m_frameRatio;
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

void CChildView::paintEvent(QPaintEvent* event) { OnPaint(event->region()); }

// Paints from the kept frame. A paint that is not the tick's own (an expose,
// the title, a grab) renders the whole frame first, and if it covers only part
// of the view asks once for the rest too, since the frame may have changed there.
void CChildView::OnPaint(const QRegion& region) {
    if (!FrameMatchesDevice()) return;
    if (!m_tickPaint) {
        m_tracker.Invalidate();
        m_tracker.Update(m_engine->Grid(), m_screenColors, m_pixels.get(), m_frame.width(), m_frame.height(),
                         CellSize());
        if (m_restRequested) {
            m_restRequested = false;
        } else if (!QRegion(rect()).subtracted(region).isEmpty()) {
            m_restRequested = true;
            update();
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_frame);
}

void CChildView::StopTimer() { m_timer.stop(); }

void CChildView::StartTimer(int periodMs) { m_timer.start(periodMs); }

// The dialogs have no parent and are modal to their own window only, so the
// main window is never blocked and its close box always works; the busy
// tick and the key handler above pause the game meanwhile.
int CChildView::RunDialog(QDialog& dialog) {
    if (m_closeAfterTick) return QDialog::Rejected;
    dialog.setWindowModality(Qt::WindowModal);
    dialog.move(window()->geometry().center() - dialog.rect().center());
    m_openDialog = &dialog;
    const int result = dialog.exec();
    m_openDialog = nullptr;
    return result;
}

bool CChildView::RunStageResultDialog(const StageReport& report) {
    CDlgNextStage dialog(nullptr);
    dialog.SetMessage(report.outcome);
    dialog.m_elapsed = report.elapsed;
    dialog.m_skipped = report.skipped;
    dialog.m_currentHp = report.currentHp;
    dialog.m_nextStageAliens = report.nextStageAliens;
    return RunDialog(dialog) == QDialog::Accepted;
}

void CChildView::RunAuthorNotesDialog() {
    CDlgAuthor dialog(nullptr);
    RunDialog(dialog);
}

void CChildView::RunVersionDialog() {
    CAboutDlg dialog(nullptr);
    RunDialog(dialog);
}

bool CChildView::TitleExists() { return m_title != nullptr; }

void CChildView::RepaintTitle() { m_title->repaint(); }

void CChildView::MinimiseTitle() { m_title->hide(); }

void CChildView::DestroyTitle() { delete m_title; }

}  // namespace kelmora
