// The game view and frame on the offscreen platform: keys, the title phase, dialogs during
// ticks, the colours of a grabbed frame, and the pixels each tick leaves in the backing store.
#include <QApplication>
#include <QBackingStore>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <random>
#include <vector>

#include "app/mainfrm.h"
#include "paint_counter.h"
#include "qt_test_support.h"
#include "view/keymap.h"
#include "world/keys.h"

using namespace kelmora;

namespace {

// Grabs a fresh paint of the widget, so it tells what a paint draws now, not what an earlier tick
// left on screen. The mask drops the alpha byte, which lets callers compare with plain 0xRRGGBB
// values.
QRgb PixelAt(QWidget& widget, int x, int y) {
    return widget.grab().toImage().pixel(x, y) & 0xFFFFFF;
}

// The view's pixels as the window's backing store holds them, which is what the
// window flushes (a grab would paint afresh); in device pixels.
std::vector<std::uint32_t> BackingStorePixels(QWidget& view) {
    QWidget* window = view.window();
    // The cast is unchecked: it holds only where the platform's backing store paints into a
    // QImage, and the row reads below need 32-bit pixels.
    const auto* image = static_cast<const QImage*>(window->backingStore()->paintDevice());
    const qreal ratio = window->devicePixelRatioF();
    // mapTo answers in logical pixels, and the image is indexed in device pixels. A view at (10,
    // 20) in a window of ratio 1.5 starts at (15, 30).
    const QPoint at = view.mapTo(window, QPoint(0, 0)) * ratio;
    const int w = qRound(view.width() * ratio), h = qRound(view.height() * ratio);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < h; ++y) {
        // Each row is looked up by itself because the image is as wide as the window, not the
        // view. The offset is added after the cast, so it counts pixels, not bytes.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(image->constScanLine(at.y() + y)) + at.x();
        // Copying exactly w pixels of each of h rows gives the same tightly packed layout as
        // FullRender, so the two vectors can be compared with ==.
        pixels.insert(pixels.end(), row, row + w);
    }
    return pixels;
}

// What the simulator renders: the whole frame into a black buffer, opaque as a screen shows it.
std::vector<std::uint32_t> FullRender(const Engine& game, int w, int h, int cellSize) {
    ColorTable colors;
    BuildColorTable(colors);
    // The comparison with the backing store takes in all 32 bits, alpha too, so the colours must
    // be opaque before anything is rendered with them.
    colors = OpaqueCopy(colors);
    // Any pixel RenderCells does not write keeps this fill. The sides are widened before they are
    // multiplied, so the product is not computed in int.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                      UncoveredPixel(colors));
    RenderCells(game.Grid(), colors, pixels.data(), w, h, cellSize);
    return pixels;
}

}  // namespace

// Each test gets a window of its own from init, and the test itself advances the game through
// Ticks. Keys only leave a pending key that a later tick acts on, so most tests press, tick, then
// look. A slot ending in _data supplies the rows for the slot of the same name. QObject has to
// stay the first base for moc.
class ViewTest : public QObject, private FrameFixture {
    Q_OBJECT

private:
    // Sends press and release straight to the view, whatever has the focus. The key is an int so
    // that values fetched from a data table can be passed as they are.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&View(), static_cast<Qt::Key>(key), modifiers);
    }

private slots:
    // Qt Test runs this before every test and every data row. The pixel tests depend on the size:
    // at 800 x 600 the view's centre is (400, 300).
    void init() { QVERIFY(ShowFrame(800, 600)); }
    void cleanup() { m_window.reset(); }

    // A row's values must match the column types exactly, hence the int(...) around enums and
    // characters. An expected virtual key of 0 means that the key translates to nothing.
    void keyTranslation_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<bool>("xkb");
        QTest::addColumn<int>("virtualKey");
        // In these rows the top-row digits 1 to 9 have scan codes 10 to 18 and 0 has 19, so code
        // 14 is the 5 key (14 - 9).
        QTest::newRow("Shift+5 by keycode")
            << int(Qt::Key_Percent) << int(Qt::ShiftModifier) << 14 << true << int('5');
        // Without keycodes, Shift and each main-row digit by its US symbol.
        const Qt::Key shiftedDigits[] = {Qt::Key_ParenRight,  Qt::Key_Exclam,    Qt::Key_At,
                                         Qt::Key_NumberSign,  Qt::Key_Dollar,    Qt::Key_Percent,
                                         Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                         Qt::Key_ParenLeft};
        for (int digit = 0; digit <= 9; ++digit) {
            QTest::addRow("Shift+%d, US symbol", digit)
                << int(shiftedDigits[digit]) << int(Qt::ShiftModifier) << 0 << false
                << int('0' + digit);
        }
        QTest::newRow("Ctrl+9") << int(Qt::Key_9) << int(Qt::ControlModifier) << 18 << true
                                << int('9');
        // The symbol here is neither a letter A to Z nor a digit, so the scan code decides: 10
        // gives '1'.
        QTest::newRow("top-row 1 on a layout without digits")
            << int(Qt::Key_Ampersand) << 0 << 10 << true << int('1');
        QTest::newRow("top-row 0") << int(Qt::Key_0) << 0 << 19 << true << int('0');
        QTest::newRow("AZERTY top-row 2, an accented letter")
            << int(Qt::Key_Eacute) << 0 << 11 << true << int('2');
        QTest::newRow("AZERTY Ctrl and top-row 9")
            << int(Qt::Key_Ccedilla) << int(Qt::ControlModifier) << 18 << true << int('9');
        // The letter wins over the position: code 10 alone would give '1', but 'S' is expected.
        QTest::newRow("letter on the code of 1, from an uploaded keymap")
            << int(Qt::Key_S) << 0 << 10 << true << int('S');
        // A digit symbol wins over the position too: code 12 is where 3 usually sits, but the key
        // types 1.
        QTest::newRow("digit on the code of 3, from an uploaded keymap")
            << int(Qt::Key_1) << 0 << 12 << true << int('1');
        // The keypad modifier rules out a digit, with or without keycodes, while the keypad arrows
        // below still translate like the ordinary ones.
        QTest::newRow("keypad 5") << int(Qt::Key_5) << int(Qt::KeypadModifier) << 84 << true << 0;
        QTest::newRow("keypad 5 without keycodes")
            << int(Qt::Key_5) << int(Qt::KeypadModifier) << 0 << false << 0;
        QTest::newRow("keypad Up")
            << int(Qt::Key_Up) << int(Qt::KeypadModifier) << 80 << true << int(VK_UP);
        QTest::newRow("keypad Left")
            << int(Qt::Key_Left) << int(Qt::KeypadModifier) << 83 << true << int(VK_LEFT);
        QTest::newRow("keypad Down")
            << int(Qt::Key_Down) << int(Qt::KeypadModifier) << 88 << true << int(VK_DOWN);
        QTest::newRow("letter") << int(Qt::Key_W) << 0 << 25 << true << int('W');
        QTest::newRow("letter with Shift")
            << int(Qt::Key_S) << int(Qt::ShiftModifier) << 39 << true << int('S');
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << 9 << true << int(VK_ESCAPE);
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << 65 << true << int(VK_SPACE);
        QTest::newRow("Left") << int(Qt::Key_Left) << 0 << 113 << true << int(VK_LEFT);
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << 67 << true << 0;
    }
    void keyTranslation() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, scanCode);
        QFETCH(bool, xkb);
        QFETCH(int, virtualKey);
        // The scan code is the only native value filled in; the native virtual key and modifiers
        // are 0, so the translation cannot lean on them.
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers),
                              static_cast<quint32>(scanCode), 0, 0);
        QCOMPARE(VirtualKeyFromEvent(event, xkb), static_cast<std::uint32_t>(virtualKey));
    }

    void keysReachTheViewThroughTheFrame() {
        // Focusing the frame must land on the view, which the next check confirms before any key
        // is sent.
        Frame().setFocus();
        QCOMPARE(QApplication::focusWidget(), &View());
        // Through the window, as the window system delivers keys.
        QTest::keyClick(Frame().windowHandle(), Qt::Key_Percent, Qt::ShiftModifier);
        QCOMPARE(View().Game().Play().m_pendingKey, std::uint32_t{'5'});
        QTest::keyClick(Frame().windowHandle(), Qt::Key_B);  // ignored: the last accepted key stays
        QCOMPARE(View().Game().Play().m_pendingKey, std::uint32_t{'5'});
    }

    // Before the window system has given the view the focus, keys come to the frame.
    void keysReachTheGameBeforeTheViewHasTheFocus() {
        View().clearFocus();
        // Without this check the key might still arrive through a focused view, and the test would
        // pass without trying the frame's path.
        QCOMPARE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(Frame().windowHandle(), Qt::Key_S);
        QCOMPARE(View().Game().Play().m_pendingKey, std::uint32_t{'S'});
    }

    // A frame made as the program makes it ticks on the game's own timer.
    void theGamesOwnTimerRunsTheTicks() {
        CMainFrame frame(m_entropy);
        // The frame lives on the stack, so Qt must not delete it when it closes.
        frame.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(frame.OnCreate());
        frame.resize(300, 200);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.View().TimerPeriod(), DEFAULT_TICK_PERIOD_MS);
        // The macro keeps processing events while it waits, which is what lets the timer fire.
        QTRY_VERIFY(frame.View().Game().Play().m_tickCount >= 3);
        QCOMPARE(Play().m_tickCount, 0);  // the test's own window ticks only when told
    }

    void titleShowsForThirtyNineTicksThenPlayBegins() {
        QVERIFY(View().TitleShown());
        QCOMPARE(View().TimerPeriod(), DEFAULT_TICK_PERIOD_MS);
        Press(Qt::Key_F);
        Ticks(39);
        QVERIFY(View().TitleShown());
        QCOMPARE(View().Game().Play().m_elapsedCycles, 0);
        // The fortieth tick both ends the title and runs the first cycle, so the count is 1 here,
        // not 0. Tests that start with Ticks(40) or Ticks(45) do so to get past the title.
        Ticks(1);
        QVERIFY(!View().TitleShown());
        QCOMPARE(View().Game().Play().m_elapsedCycles, 1);
        QCOMPARE(View().Game().Play().m_mode, MODE_RANDOM);
    }

    void framePixelsShowTheGrid() {
        Ticks(40);
        QCOMPARE(PixelAt(View(), 400, 300), QRgb(0xC0FFFF));  // the player on cell (0, 0)
        QCOMPARE(PixelAt(View(), 0, 0), QRgb(0x008000));      // rock
        Press(Qt::Key_3);
        Ticks(1);
        const QImage zoomed = View().grab().toImage();
        // At this zoom the player's cell is 3 pixels a side around (400, 300), so it spans 399 to
        // 401 both ways.
        for (int y = 299; y <= 301; ++y) {
            for (int x = 399; x <= 401; ++x)
                QCOMPARE(zoomed.pixel(x, y) & 0xFFFFFF, QRgb(0xC0FFFF));
        }
        // The first pixel to the right must differ, or a cell drawn too large would pass as well.
        QVERIFY((zoomed.pixel(402, 300) & 0xFFFFFF) != 0xC0FFFF);
    }

    void ticksDuringAnOpenDialogDoNothing() {
        Ticks(45);
        const std::int32_t before = View().Game().Play().m_elapsedCycles;
        bool paused = false;
        // Has to be set up before the tick that opens the dialog, because that tick returns only
        // once the dialog has closed. The result is stored and verified afterwards: a failing
        // QVERIFY in here would return before the close.
        WhenModalOpens([&](QDialog* dialog) {
            Ticks(10);  // as the running timer would deliver them
            // The tick that opened the dialog has counted its own cycle, hence before + 1; the ten
            // ticks delivered meanwhile must add none.
            paused = View().Game().Play().m_elapsedCycles == before + 1 && View().Game().TickBusy();
            dialog->close();
        });
        Press(Qt::Key_V);
        Ticks(1);
        QVERIFY(paused);
        QVERIFY(!View().Game().TickBusy());
        Ticks(1);
        // One more than during the dialog: the ticks that came while it was open are dropped, not
        // caught up later.
        QCOMPARE(View().Game().Play().m_elapsedCycles, before + 2);
    }

    // Transient for the main window and modal to it; a click on the main window hands the focus
    // back.
    void everyDialogIsAWindowOfTheMainWindow_data() {
        QTest::addColumn<int>("opener");
        QTest::newRow("result") << int(Qt::Key_Escape);
        QTest::newRow("version") << int(Qt::Key_V);
        QTest::newRow("notes") << int(Qt::Key_A);
    }
    void everyDialogIsAWindowOfTheMainWindow() {
        QFETCH(int, opener);
        Ticks(45);
        Frame().activateWindow();
        // The window must really be active first, or the focus changes checked below would mean
        // nothing.
        QVERIFY(QTest::qWaitForWindowActive(&Frame()));
        QWindow* transientParent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        bool focusCameBack = false;
        WhenModalOpens([&](QDialog* dialog) {
            transientParent = dialog->windowHandle()->transientParent();
            modality = dialog->windowModality();
            QTRY_COMPARE(QGuiApplication::focusWindow(), dialog->windowHandle());
            Frame().windowHandle()->requestActivate();  // as a click on the main window does
            // Runs the event loop for a moment so that the focus can be handed back before it is
            // read.
            QTest::qWait(50);
            focusCameBack = QGuiApplication::focusWindow() == dialog->windowHandle();
            // Closes the dialog, which lets the tick that opened it return.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        Press(opener);
        Ticks(1);
        QCOMPARE(transientParent, Frame().windowHandle());
        QCOMPARE(modality, Qt::WindowModal);
        QVERIFY(focusCameBack);
    }

    // The stage count starts at 1, so 2 means that closing the dialog began a new stage and 1 that
    // the old one stays.
    void resultDialogDecidesWhetherAGiveUpStartsANewStage_data() {
        QTest::addColumn<QString>("closeBy");
        QTest::addColumn<int>("stages");
        QTest::newRow("Enter") << "enter" << 2;
        QTest::newRow("OK button") << "ok" << 2;
        QTest::newRow("Esc") << "esc" << 1;
        QTest::newRow("close box") << "close" << 1;
    }
    void resultDialogDecidesWhetherAGiveUpStartsANewStage() {
        QFETCH(QString, closeBy);
        QFETCH(int, stages);
        Ticks(45);
        QString shown;
        WhenModalOpens([&](QDialog* dialog) {
            // Read before any of the branches closes the dialog. Exactly one of them runs for each
            // row.
            shown = dialog->findChild<QLineEdit*>(QStringLiteral("control1001"))->text();
            if (closeBy == "enter") QTest::keyClick(dialog, Qt::Key_Return);
            if (closeBy == "esc") QTest::keyClick(dialog, Qt::Key_Escape);
            if (closeBy == "close") dialog->close();
            if (closeBy == "ok")
                QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("control1")),
                                  Qt::LeftButton);
        });
        Press(Qt::Key_Escape);
        Ticks(1);
        QCOMPARE(shown, QStringLiteral("Neverrrr, Give Up! Go To Next."));
        QCOMPARE(View().Game().StageCount(), std::uint64_t(stages));
        if (stages == 2) QCOMPARE(View().TimerPeriod(), DEFAULT_TICK_PERIOD_MS);  // restarted
    }

    // Random play with zoom changes and S, and now and then another paint pending
    // when the tick repaints (which Qt merges into the tick's own): after every
    // tick the backing store holds exactly the full frame.
    void everyTickLeavesTheFullFrameInTheBackingStore() {
        Ticks(40);
        // 'F' and 'W' are listed twice, so each is drawn twice as often as any other key, 2 times
        // in 15.
        static constexpr std::uint32_t KEYS[] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, 'F',
                                                 'W',     'R',   VK_SPACE, '1',     '2',
                                                 '3',     'S',   'N',      'F',     'W'};
        // The fixed seed gives the same sequence of random numbers on each run.
        std::mt19937 rng(3);
        for (int tick = 0; tick < 300; ++tick) {
            // Goes past Qt's key events and their translation, which is why the table holds
            // virtual keys.
            if (rng() % 5 == 0) View().OnKeyDown(KEYS[rng() % std::size(KEYS)]);
            // update() only schedules a paint, so it is still pending when the tick repaints. The
            // rectangle ends at 739 x 529 at most, inside the 800 x 600 window.
            if (rng() % 6 == 0)
                View().update(
                    QRect(static_cast<int>(rng() % 700), static_cast<int>(rng() % 500), 40, 30));
            Ticks(1);
            // Read again after each tick, since a zoom key may just have changed the cell size.
            const int w = View().Presenter().DeviceWidth(), h = View().Presenter().DeviceHeight();
            const auto shown = BackingStorePixels(View());
            const auto expected = FullRender(View().Game(), w, h, View().Presenter().CellSize());
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("tick %1").arg(tick)));
        }
    }

    // A minimised window loses the focus; a repaint for it would be a frame nobody sees.
    void focusChangesRepaintNothing() {
        Ticks(40);
        // Delivers paints still pending from the ticks before the counter is installed, so they
        // are not counted.
        QCoreApplication::processEvents();
        PaintCounter paints;
        View().installEventFilter(&paints);
        for (const QEvent::Type type : {QEvent::FocusOut, QEvent::FocusIn}) {
            QFocusEvent event(type, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(&View(), &event);
        }
        // A repaint asked for with update() would only be queued by now; it has to be delivered
        // before a count of 0 proves anything.
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 0);
        View().update();  // the count does see a paint
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 1);
    }

    // Repainting and ticking at size 0 x 0 must do no harm. No tick follows the resize to 300 x
    // 200: the grab alone has to show the player at the new centre, (150, 100).
    void emptyClientAreaPaintsNothingAndRecovers() {
        Ticks(40);
        View().resize(0, 0);
        View().repaint();
        Ticks(3);
        View().resize(300, 200);
        QCOMPARE(PixelAt(View(), 150, 100), QRgb(0xC0FFFF));
    }
};

// Supplies main, which creates the application object and runs the slots. As the class is declared
// in a .cpp file, its moc output is included after it.
QTEST_MAIN(ViewTest)
#include "view_test.moc"
