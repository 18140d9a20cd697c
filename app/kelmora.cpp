// The application object and the program's entry: one main window, then Qt's event loop.
#include "app/kelmora.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/mainfrm.h"
#include "app/signals.h"
#include "kelmora_version.h"
#include "platform/window_system.h"

namespace kelmora {

CKelmoraApp::CKelmoraApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Kelmora"));
    setApplicationVersion(QStringLiteral(KELMORA_VERSION));
    setDesktopFileName(QStringLiteral(KELMORA_APP_ID));
    CloseWindowsOnTerminationSignals();
}

bool CKelmoraApp::InitInstance() {
    // The frame deletes itself when its window closes; the last window closing ends the loop.
    auto frame = std::make_unique<CMainFrame>(m_entropy);
    if (!frame->OnCreate()) return false;
    CMainFrame* shown = frame.release();
    shown->show();
    shown->activateWindow();
    return true;
}

}  // namespace kelmora

// Qt takes its own arguments; the game has none, and ignores anything else.
int main(int argc, char** argv) {
    kelmora::IgnoreBrokenPipes();
    kelmora::CKelmoraApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    const int code = app.exec();
    // Qt's Wayland client can deadlock stopping its event thread when the
    // application object goes, leaving a process with no window: 7 exits in 140
    // on Qt 6.4, 8 in 140 on Qt 6.8. The game keeps nothing, so on Wayland it ends here.
    if (kelmora::OnWayland()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
