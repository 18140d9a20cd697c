// The real main window with fixed entropy, driven tick by tick while keys arrive as real X
// key events (xdotool), then a screenshot of it: what window_matches_sim.py compares with
// kelmora-sim's frame.
//
// usage: kelmora-scripted-window WIDTH HEIGHT TICKS SHOT.ppm [TICK:XDOTOOL-KEY]...
// WIDTH x HEIGHT is the window's size in Qt's (logical) pixels; a key T:NAME is pressed
// after tick T - 1. Prints the window's size in device pixels. Exit 1 on any failure.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/mainfrm.h"
#include "headless/headless_host.h"

using namespace kelmora;

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "scripted window: %s\n", what);
    return 1;
}

bool Run(const QString& program, const QStringList& args) { return QProcess::execute(program, args) == 0; }

// Lets the event loop deliver whatever the X server sent, until done() or a timeout.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) return Fail("usage: WIDTH HEIGHT TICKS SHOT.ppm [TICK:KEY]...");
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), ticks = std::atoi(argv[3]);
    const QString shot = QString::fromLocal8Bit(argv[4]);
    std::map<int, QString> keys;
    for (int i = 5; i < argc; ++i) {
        const std::string key = argv[i];
        const std::size_t colon = key.find(':');
        if (colon == std::string::npos) return Fail("a key is TICK:NAME");
        keys[std::atoi(key.substr(0, colon).c_str())] = QString::fromStdString(key.substr(colon + 1));
    }

    FixedEntropy entropy;  // kelmora-sim's defaults
    auto frame = std::make_unique<CMainFrame>(entropy);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!frame->OnCreate()) return Fail("the window cannot be made");
    CChildView& view = frame->View();
    auto* timer = view.findChild<QTimer*>();
    timer->stop();  // only our own ticks run
    frame->move(0, 0);
    frame->resize(width, height);
    frame->show();
    if (!ProcessUntil([&] { return frame->windowHandle()->isExposed(); })) return Fail("never exposed");
    const QString window = QString::number(frame->winId());
    if (!Run("xdotool", {"windowfocus", "--sync", window})) return Fail("xdotool windowfocus failed");

    for (int tick = 1; tick <= ticks; ++tick) {
        if (const auto key = keys.find(tick); key != keys.end()) {
            if (!Run("xdotool", {"key", key->second})) return Fail("xdotool key failed");
            if (!ProcessUntil([&] { return view.Game().Play().m_pendingKey != 0; })) {
                return Fail("a key never reached the game");
            }
        }
        view.OnTimer();
        timer->stop();  // a new stage or period restarts it
    }
    QApplication::processEvents();
    const qreal ratio = view.devicePixelRatioF();
    std::printf("%dx%d\n", qRound(view.width() * ratio), qRound(view.height() * ratio));
    std::fflush(stdout);
    if (!Run("import", {"-window", window, "-depth", "8", "ppm:" + shot})) return Fail("import failed");
    return 0;
}
