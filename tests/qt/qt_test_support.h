// Helpers for the QtTest tests of the game window.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/mainfrm.h"
#include "app/system_entropy.h"

// Runs action once a modal dialog is open (inside its exec()), polling the event loop,
// so it does not matter whether the dialog opens before or after the next event round.
inline void WhenModalOpens(std::function<void(QDialog*)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(dialog);
        }
    });
    poll->start(0);
}

// A main window as the program makes it, owned by the test, and its view driven tick by tick.
class FrameFixture {
protected:
    kelmora::SystemEntropy m_entropy;
    std::unique_ptr<kelmora::CMainFrame> m_frame;
    int m_startPeriod = 0;  // the game timer's period when the window was made

    kelmora::CChildView& View() { return m_frame->View(); }
    const kelmora::PlayState& Play() { return View().Game().Play(); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) View().OnTimer();
    }
    // False if the window could not be made or shown. The game timer is stopped so
    // that only the test's own ticks run, until the game restarts it (a new stage or
    // a new tick period).
    bool ShowFrame(int width, int height) {
        m_frame = std::make_unique<kelmora::CMainFrame>(m_entropy);
        m_frame->setAttribute(Qt::WA_DeleteOnClose, false);
        if (!m_frame->OnCreate()) return false;
        m_startPeriod = View().TimerPeriod();
        View().findChild<QTimer*>()->stop();
        m_frame->resize(width, height);
        m_frame->show();
        return QTest::qWaitForWindowExposed(m_frame.get());
    }
};
