// The game window under hostile use on the offscreen platform: extreme sizes, key storms,
// the fastest tick period with S every tick, dialogs opened and closed while ticks arrive,
// and closing the window while a dialog is open.
#include <QApplication>
#include <QDialog>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/mainfrm.h"
#include "qt_test_support.h"
#include "world/keys.h"

using namespace kelmora;

namespace {

constexpr QRgb PLAYER = 0xC0FFFF;

}  // namespace

class HostileTest : public QObject, private FrameFixture {
    Q_OBJECT

private:
    // As the window system delivers keys: to the focused widget, with the modifiers recorded.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Frame().windowHandle(), key, modifiers);
    }
    // Ctrl+Shift+1, pressed and released before the tick that applies it.
    void UseFastestPeriod() {
        Press(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
        Ticks(1);
        QCOMPARE(View().TimerPeriod(), 1);
    }

private slots:
    void init() {
        QVERIFY(ShowFrame(640, 480));
        Frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Frame()));
        Ticks(FIRST_PLAY_TICK);
    }
    void cleanup() { m_window.reset(); }

    void extremeSizesKeepTheGameRunning_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("nothing") << 0 << 0;
        QTest::newRow("no height") << 500 << 0;
        QTest::newRow("one pixel") << 1 << 1;
        QTest::newRow("8K") << 7680 << 4320;
    }
    void extremeSizesKeepTheGameRunning() {
        QFETCH(int, width);
        QFETCH(int, height);
        View().resize(width, height);
        Ticks(5);
        View().repaint();
        if (width > 0 && height > 0) {
            QCOMPARE(View().grab().toImage().pixel(width / 2, height / 2) & 0xFFFFFF, PLAYER);
        }
        View().resize(300, 200);
        Ticks(1);
        QCOMPARE(View().grab().toImage().pixel(150, 100) & 0xFFFFFF, PLAYER);
    }

    // Sent straight to the view, so no timer tick can slip in between the events.
    void keyStormLeavesOnlyTheLastAcceptedKey() {
        const Qt::Key keys[] = {Qt::Key_F, Qt::Key_B,     Qt::Key_Left, Qt::Key_0, Qt::Key_W,
                                Qt::Key_Q, Qt::Key_Space, Qt::Key_F5,   Qt::Key_2, Qt::Key_N};
        for (int i = 0; i < 5000; ++i)
            QTest::keyClick(&View(), keys[QRandomGenerator::global()->bounded(10)]);
        QTest::keyClick(&View(), Qt::Key_R);
        for (int i = 0; i < 500; ++i)
            QTest::keyClick(&View(), Qt::Key_B);  // ignored keys change nothing
        QCOMPARE(Play().m_pendingKey, std::uint32_t{'R'});
        Ticks(1);
        QCOMPARE(Play().m_mode, MODE_MANUAL);
        QCOMPARE(Play().m_pendingKey, 0u);
    }

    void fastestPeriodWithSEveryTick() {
        UseFastestPeriod();
        const std::uint64_t stage = View().Game().StageCount();
        const std::int32_t before = Play().m_elapsedCycles;
        for (int i = 0; i < 200; ++i) {
            Press(Qt::Key_S);
            QTest::qWait(1);  // the real timer delivers the ticks
            QVERIFY(!View().Game().TickBusy());
        }
        QVERIFY(View().Game().StageCount() > stage || Play().m_elapsedCycles > before);
        QVERIFY(View().Game().StageCount() > stage || View().Game().Builder().IsComplete());
    }

    // The real timer keeps firing at 1 ms inside every dialog; nothing may move.
    void dialogsOpenedAgainAndAgainPauseTheGame() {
        UseFastestPeriod();
        const Qt::Key openers[] = {Qt::Key_A, Qt::Key_V, Qt::Key_Escape};
        for (int round = 0; round < 30; ++round) {
            const Qt::Key opener = openers[round % 3];
            bool frozen = false;
            const std::uint64_t stages = View().Game().StageCount();
            WhenModalOpens([&](QDialog* dialog) {
                const PlayState before = Play();
                const MazeGrid grid = View().Game().Grid();
                QTest::qWait(20);
                Press(Qt::Key_Right);  // keys meet the paused game, not the engine
                frozen = Play().m_elapsedCycles == before.m_elapsedCycles &&
                         Play().m_tickCount == before.m_tickCount && Play().m_pendingKey == 0 &&
                         View().Game().Grid().cells == grid.cells && View().Game().TickBusy();
                QTest::keyClick(dialog, round % 2 ? Qt::Key_Escape : Qt::Key_Return);
            });
            View().setFocus();
            Press(opener);
            Ticks(1);  // applies the key; returns when the dialog has closed
            QVERIFY(!View().Game().TickBusy());
            QVERIFY2(frozen, qPrintable(QStringLiteral("round %1").arg(round)));
            if (opener == Qt::Key_Escape && round % 2) QCOMPARE(View().Game().StageCount(), stages);
        }
        const std::int32_t elapsed = Play().m_elapsedCycles;
        QTRY_VERIFY(Play().m_elapsedCycles > elapsed);  // and play goes on
    }

    void closingTheWindowDuringADialogClosesBothAfterTheTick_data() {
        QTest::addColumn<int>("opener");
        QTest::newRow("result") << int(Qt::Key_Escape);
        QTest::newRow("version") << int(Qt::Key_V);
        QTest::newRow("notes") << int(Qt::Key_A);
    }
    void closingTheWindowDuringADialogClosesBothAfterTheTick() {
        QFETCH(int, opener);
        bool stillOpenInside = false;
        WhenModalOpens([&](QDialog*) {
            Frame().close();
            stillOpenInside = Frame().isVisible();
        });
        Press(static_cast<Qt::Key>(opener));
        Ticks(1);
        QVERIFY(stillOpenInside);  // not while the tick still runs
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(!Frame().isVisible());
        QVERIFY(!View().Game().TickBusy());
    }
};

QTEST_MAIN(HostileTest)
#include "hostile_test.moc"
