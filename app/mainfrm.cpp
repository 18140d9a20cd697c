// The main window: titled "Kelmora", no menu bar, the game view filling it and holding the focus.
#include "app/mainfrm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <cstdio>

#include "resources/application_icon.h"

namespace kelmora {
namespace {

// Big enough for the whole title screen, where the screen allows it.
constexpr QSize DEFAULT_CLIENT_SIZE(1200, 600);
constexpr QSize DECORATION_ALLOWANCE(32, 96);  // frame and panels the window manager may add

}  // namespace

CMainFrame::CMainFrame(EntropySource& entropy, TickSource* ticks)
    : m_wndView(entropy, this, ticks) {
    setAttribute(Qt::WA_DeleteOnClose);  // the application owns the frame only through its window
    setWindowTitle(QStringLiteral("Kelmora"));
    // The installed theme's icon, or the copy built into the program.
    setWindowIcon(QIcon::fromTheme(QStringLiteral(KELMORA_APP_ID), ApplicationIcon()));
    setMinimumSize(0, 0);
}

bool CMainFrame::OnCreate() {
    setCentralWidget(&m_wndView);
    setFocusProxy(&m_wndView);  // focus given to the frame always goes to the view
    if (!m_wndView.OnCreate()) {
        std::fprintf(stderr, "%s", "ビュー ウィンドウを作成できませんでした。\n");
        return false;
    }
    QSize client = DEFAULT_CLIENT_SIZE;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        client = client.boundedTo(screen->availableSize() - DECORATION_ALLOWANCE);
    }
    resize(client.expandedTo(QSize(1, 1)));
    m_closeRequests = std::make_unique<CloseRequestFilter>(*this);
    return true;
}

// Closing in the middle of a tick (a dialog is open) waits for the tick to end.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_wndView.InsideTick()) {
        event->ignore();
        m_wndView.CloseWindowAfterTick();
        return;
    }
    QMainWindow::closeEvent(event);
}

// A key can arrive while no widget has the focus yet: Qt's Wayland platform names the focus
// window only once its round trip after the compositor's keyboard enter returns, and keys
// sent in between come to the frame. They are the game's all the same.
void CMainFrame::keyPressEvent(QKeyEvent* event) { QCoreApplication::sendEvent(&m_wndView, event); }

}  // namespace kelmora
