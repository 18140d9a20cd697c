// The game view: owns the engine, hosts it (timer, dialogs, painting) and shows the torus.
#include "view/childview.h"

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

void CChildView::RepaintView() { repaint(); }

bool CChildView::TitleExists() { return m_title != nullptr; }

void CChildView::RepaintTitle() { m_title->repaint(); }

void CChildView::MinimiseTitle() { m_title->hide(); }

void CChildView::DestroyTitle() { delete m_title; }

}  // namespace kelmora
