// The game view: owns the engine, hosts it (timer, dialogs, painting) and shows the torus.
#include "view/childview.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QResizeEvent>

#include "dialogs/about_dlg.h"
#include "dialogs/dlg_author.h"
#include "dialogs/dlg_next_stage.h"
#include "dialogs/owned_dialog.h"
#include "view/keymap.h"

namespace kelmora {

CChildView::CChildView(EntropySource& entropy, QWidget* parent, TickSource* ticks)
    : QWidget(parent),
      m_engine(std::make_unique<Engine>(static_cast<GameHost&>(*this), entropy)),
      m_presenter(*this, m_engine->Grid(), m_engine->Play()),
      m_timer(this),
      m_ticks(ticks != nullptr ? ticks : &m_timer),
      m_xkbKeycodes(PlatformReportsXkbKeycodes()) {
    // Every paint covers the whole client area from the pixel buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(0, 0);
    m_ticks->Connect([this] { OnTimer(); });
}

CChildView::~CChildView() {
    m_ticks->Stop();
    m_ticks->Connect(nullptr);
}

bool CChildView::OnCreate() {
    const bool colorsOk = BuildColorTable(m_colors);
    Q_ASSERT_X(colorsOk, "childview", "colour table entry 128 is not yellow");
    m_presenter.SetColors(m_colors);
    m_engine->NewStage();
    m_title = new CTitleWnd(this);
    m_presenter.SetCovered(true);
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
// dialog is open the game is paused and keys belong to the dialog: on X11 it
// blocks the window they would come through; on Wayland, where it is not modal
// to Qt (see RunOwnedDialog), they are dropped here.
void CChildView::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (m_openDialog) return;
    const std::uint32_t virtualKey = VirtualKeyFromEvent(*event, m_xkbKeycodes);
    if (virtualKey != 0) OnKeyDown(virtualKey, HeldModifiersOf(*event));
}

// The view draws no focus, so gaining or losing it repaints nothing: a window
// that is minimised loses the focus, and Qt's repaint for it would send a frame
// nobody sees (and make the next tick draw the whole frame).
void CChildView::focusInEvent(QFocusEvent* event) { event->accept(); }

void CChildView::focusOutEvent(QFocusEvent* event) { event->accept(); }

void CChildView::resizeEvent(QResizeEvent* event) {
    OnSize(event->size().width(), event->size().height());
}

void CChildView::OnSize(int cx, int cy) {
    m_presenter.Resized();
    if (m_title) {
        m_title->setGeometry(0, 0, cx, cy);
        m_title->raise();
        m_title->show();
    }
}

void CChildView::RepaintView() { m_presenter.PresentTick(); }

void CChildView::paintEvent(QPaintEvent* event) { m_presenter.Paint(event->region()); }

void CChildView::StopTimer() { m_ticks->Stop(); }

void CChildView::StartTimer(int periodMs) { m_ticks->Start(periodMs); }

// Every dialog is a window of the main window: transient for it, modal to it and
// centred over it (see RunOwnedDialog for what modal means on Wayland). The main
// window's close box still works meanwhile (see CMainFrame::closeEvent); the busy
// tick pauses the game.
int CChildView::RunDialog(QDialog& dialog) {
    if (m_closeAfterTick) return QDialog::Rejected;
    m_openDialog = &dialog;
    const int result = RunOwnedDialog(dialog);
    m_openDialog = nullptr;
    return result;
}

bool CChildView::RunStageResultDialog(const StageReport& report) {
    CDlgNextStage dialog(window());
    dialog.SetReport(report);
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

void CChildView::DestroyTitle() {
    delete m_title;
    m_presenter.SetCovered(false);
}

}  // namespace kelmora
