// The main window: titled "Kelmora", no menu bar, the game view filling it and holding the focus.
#pragma once

#include <QMainWindow>
#include <memory>

#include "platform/x11_close_request.h"
#include "view/childview.h"

namespace kelmora {

class CMainFrame : public QMainWindow {
public:
    // The game view draws its random numbers from entropy, which must outlive the frame;
    // ticks, where given, run its ticks in place of its own timer (see CChildView).
    explicit CMainFrame(EntropySource& entropy, TickSource* ticks = nullptr);

    // Creates the game view inside the frame; false if the view cannot start.
    bool OnCreate();

    CChildView& View() { return m_wndView; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CChildView m_wndView;
    std::unique_ptr<CloseRequestFilter> m_closeRequests;
};

}  // namespace kelmora
