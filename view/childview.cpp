// The game view: owns the engine, hosts it (timer, dialogs, painting) and shows the torus.
#include "view/childview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

#include "dialogs/about_dlg.h"
#include "dialogs/dlg_author.h"
#include "dialogs/dlg_next_stage.h"
#include "view/keymap.h"

namespace kelmora {

CChildView::CChildView(QWidget* parent)
    : QWidget(parent),
      m_engine(std::make_unique<Engine>(static_cast<GameHost&>(*this), m_entropy)),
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

void CChildView::OnKeyDown(std::uint32_t virtualKey) { m_engine->OnKeyDown(virtualKey); }

void CChildView::OnTimer() { m_engine->OnTimer(); }

// Every key is taken here, accepted or not, so none reaches the frame.
void CChildView::keyPressEvent(QKeyEvent* event) {
    const std::uint32_t virtualKey = VirtualKeyFromEvent(*event, m_xkbKeycodes);
    if (virtualKey != 0) OnKeyDown(virtualKey);
    event->accept();
}

void CChildView::resizeEvent(QResizeEvent* event) {
    OnSize(event->size().width(), event->size().height());
}

void CChildView::OnSize(int cx, int cy) {
    m_frame = QImage();
    m_pixels.reset();
    if (cx > 0 && cy > 0) {
        // Zero-filled, so the strips no cell covers at zoom 2 and 3 show black.
        m_pixels = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy));
        m_frame = QImage(reinterpret_cast<uchar*>(m_pixels.get()), cx, cy, cx * 4, QImage::Format_RGB32);
    }
    if (m_title) {
        m_title->setGeometry(0, 0, cx, cy);
        m_title->raise();
        m_title->show();
    }
}

void CChildView::paintEvent(QPaintEvent*) { OnPaint(); }

void CChildView::OnPaint() {
    if (!m_pixels) return;
    RenderCells(m_engine->Grid(), m_screenColors, m_pixels.get(), m_frame.width(), m_frame.height(),
                m_engine->Play().m_zoom);
    QPainter painter(this);
    painter.drawImage(0, 0, m_frame);
}

void CChildView::StopTimer() { m_timer.stop(); }

void CChildView::StartTimer(int periodMs) { m_timer.start(periodMs); }

bool CChildView::RunStageResultDialog(const StageReport& report) {
    CDlgNextStage dialog(window());
    dialog.SetMessage(report.outcome);
    dialog.m_elapsed = report.elapsed;
    dialog.m_skipped = report.skipped;
    dialog.m_currentHp = report.currentHp;
    dialog.m_nextStageAliens = report.nextStageAliens;
    return dialog.exec() == QDialog::Accepted;
}

void CChildView::RunAuthorNotesDialog() {
    CDlgAuthor dialog(window());
    dialog.exec();
}

void CChildView::RunVersionDialog() {
    CAboutDlg dialog(window());
    dialog.exec();
}

void CChildView::RepaintView() { repaint(); }

bool CChildView::TitleExists() { return m_title != nullptr; }

void CChildView::RepaintTitle() { m_title->repaint(); }

void CChildView::MinimiseTitle() { m_title->hide(); }

void CChildView::DestroyTitle() { delete m_title; }

HeldModifiers CChildView::QueryModifiers() {
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return {held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier)};
}

}  // namespace kelmora
