// Helpers for the QtTest tests of the game window.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/system_entropy.h"
#include "tests/window_harness/window_harness.h"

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
    std::unique_ptr<kelmora::WindowHarness> m_window;

    kelmora::CMainFrame& Frame() { return m_window->Frame(); }
    kelmora::CChildView& View() { return m_window->View(); }
    const kelmora::PlayState& Play() { return View().Game().Play(); }
    void Ticks(int n) { m_window->Ticks(n); }
    // False if the window could not be made or shown. Only the test's own ticks run, until
    // the game restarts its timer (a new stage or a new tick period), which then runs.
    bool ShowFrame(int width, int height) {
        m_window = std::make_unique<kelmora::WindowHarness>(m_entropy);
        if (!m_window->Create()) return false;
        m_window->Clock().HoldUntilRestarted();
        return m_window->Show(width, height);
    }
};
