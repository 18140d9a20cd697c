/*
 * Builds the main window around the caller's clock and, to show it, pumps events until it is
 * exposed.
 */
#include "tests/window_harness/window_harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

namespace kelmora {

WindowHarness::WindowHarness(EntropySource& entropy)
    : m_frame(std::make_unique<CMainFrame>(entropy, &m_clock)) {
    // The unique_ptr owns the frame, so Qt must not delete it too.
    m_frame->setAttribute(Qt::WA_DeleteOnClose, false);  // closing only hides it
}

WindowHarness::~WindowHarness() = default;

bool WindowHarness::Create() { return m_frame->OnCreate(); }

bool WindowHarness::Show(int width, int height, int timeoutMs) {
    m_frame->resize(width, height);
    m_frame->show();
    QElapsedTimer waited;
    waited.start();
    // Exposure arrives as an event, so waiting without processEvents would always time out.
    while (!m_frame->windowHandle()->isExposed()) {
        if (waited.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace kelmora
