// The application object and the program's entry: one main window, then Qt's event loop.
#include "app/kelmora.h"

#include <memory>

#include "app/mainfrm.h"

namespace kelmora {

CKelmoraApp::CKelmoraApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Kelmora"));
    setApplicationVersion(QStringLiteral("0.5.0"));
}

bool CKelmoraApp::InitInstance() {
    // The frame deletes itself when its window closes; the last window closing ends the loop.
    auto frame = std::make_unique<CMainFrame>();
    if (!frame->OnCreate()) return false;
    CMainFrame* shown = frame.release();
    shown->show();
    shown->activateWindow();
    return true;
}

}  // namespace kelmora

// Qt takes its own arguments; the game has none, and ignores anything else.
int main(int argc, char** argv) {
    kelmora::CKelmoraApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.exec();
}
