// The frame presenter on the offscreen platform: which paints it asks Qt for, its fallback to
// Qt's backing store when its own surface cannot show a tick, the picture after a change of
// scale, and where in a backing store the frame lies and which rows the store cleared.
#include <private/qhighdpiscaling_p.h>
#include <private/qwindow_p.h>
#include <qpa/qwindowsysteminterface.h>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QtTest>
#include <memory>
#include <vector>

#include "fake_compositor.h"
#include "view/backing_store.h"
#include "view/frame_presenter.h"
#include "view/pixels/renderer.h"

using namespace kelmora;
using kelmora::testing::FakeCompositor;

namespace {

constexpr std::uint32_t OPAQUE = 0xFF102030;
constexpr std::uint32_t CLEARED = 0;

// A bare view whose paints go to its presenter, and which remembers their regions.
class PresenterView : public QWidget {
public:
    PresenterView(const MazeGrid& grid, const PlayState& play, FramePresenter::SurfaceMaker make)
        : presenter(*this, grid, play, std::move(make)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    FramePresenter presenter;
    std::vector<QRegion> painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted.push_back(event->region());
        presenter.Paint(event->region());
    }
    void resizeEvent(QResizeEvent*) override { presenter.Resized(); }
};

// The view's pixels as the window's backing store holds them, in device pixels.
std::vector<std::uint32_t> StorePixels(QWidget& view) {
    const auto* image = static_cast<const QImage*>(view.window()->backingStore()->paintDevice());
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < view.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->constScanLine(y));
        pixels.insert(pixels.end(), row, row + view.width());
    }
    return pixels;
}

std::vector<std::uint32_t> FullRender(const MazeGrid& grid, const ColorTable& colors, int w, int h,
                                      int cellSize = 1) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                      UncoveredPixel(colors));
    RenderCells(grid, colors, pixels.data(), w, h, cellSize);
    return pixels;
}

// The frame waiting for the compositor goes up: the callback comes, and the buffers held are
// given back.
void Settle(const FramePresenter& presenter, FakeCompositor& compositor) {
    for (int round = 0; round < 8 && presenter.FramePending(); ++round) {
        compositor.SendFrameDone();
        for (const int held : std::set<int>(compositor.Held())) compositor.Release(held);
    }
}

}  // namespace

class PresenterTest : public QObject {
    Q_OBJECT

private:
    MazeGrid m_grid{};
    PlayState m_play{};
    ColorTable m_colors{};
    FakeCompositor::Setup m_setup;

    // Framed, unless frameless: the view is then all of its window's surface.
    std::unique_ptr<PresenterView> ShowView(FramePresenter::SurfaceMaker make,
                                            bool frameless = false) {
        auto view = std::make_unique<PresenterView>(m_grid, m_play, std::move(make));
        view->setWindowFlag(Qt::FramelessWindowHint, frameless);
        view->presenter.SetColors(m_colors);
        view->resize(120, 80);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) return nullptr;
        QCoreApplication::processEvents();
        view->painted.clear();
        return view;
    }

private slots:
    void initTestCase() { BuildColorTable(m_colors); }
    void init() {
        m_grid.cells.fill(CELL_WALL);
        m_setup = {};
    }

    // A paint of part of the view draws the whole frame into the store, but Qt flushes only
    // that part: the rest of the view, where the frame may have changed unseen, is asked for.
    void aWholeRenderInAPartialPaintAsksForTheRest() {
        const auto view =
            ShowView([](QWidget&, const char*& whyNot) { return whyNot = "not Wayland", nullptr; });
        QVERIFY(view != nullptr);
        m_grid[0] = 0;  // changed while nothing painted
        view->repaint(QRect(0, 0, 20, 10));
        QTRY_COMPARE(view->painted.size(), std::size_t{2});
        const QRegion rest = QRegion(view->rect()).subtracted(QRect(0, 0, 20, 10));
        QCOMPARE(view->painted[1].intersected(rest), rest);
    }

    // The own surface takes the tick where it can; where it cannot (no memory for a
    // buffer), Qt paints the tick.
    void aTickTheOwnSurfaceCannotShowIsPaintedThroughQt_data() {
        QTest::addColumn<bool>("buffersFail");
        QTest::newRow("own surface shows it") << false;
        QTest::newRow("no memory for a buffer") << true;
    }
    void aTickTheOwnSurfaceCannotShowIsPaintedThroughQt() {
        QFETCH(bool, buffersFail);
        m_setup.buffersFail = buffersFail;
        FakeCompositor* compositor = nullptr;
        const auto view = ShowView([this, &compositor](QWidget& on, const char*&) {
            auto made = std::make_unique<FakeCompositor>(m_setup);
            compositor = made.get();
            return std::make_unique<WaylandSurface>(on, std::move(made));
        });
        QVERIFY(view != nullptr);
        m_grid[0] = 0;
        view->presenter.PresentTick();
        QVERIFY(compositor != nullptr);
        QCOMPARE(view->presenter.PresentsOnItsOwnSurface(), !buffersFail);
        QCOMPARE(compositor->Held().empty(), buffersFail);
        if (buffersFail) {
            QCOMPARE(StorePixels(*view), FullRender(m_grid, OpaqueCopy(m_colors), 120, 80));
        }
    }

    // A tick that came while the window was unexposed (Qt 6.4 on Wayland takes a window
    // whose frame callback is late for unexposed) shows once it is exposed again, with no
    // tick after it: an expose by itself only flushes what the backing store holds.
    void aTickWhileUnexposedShowsOnceExposedAgain() {
        const auto view =
            ShowView([](QWidget&, const char*& whyNot) { return whyNot = "not Wayland", nullptr; });
        QVERIFY(view != nullptr);
        view->presenter.PresentTick();
        // The offscreen platform's windows are exposed while visible: the window is made
        // unexposed as Qt's Wayland makes it, and exposed again with the event Qt sends.
        QWindow* window = view->windowHandle();
        QWindowPrivate::get(window)->exposed = false;
        m_grid[0] = 0;
        view->presenter.PresentTick();
        QWindowPrivate::get(window)->exposed = true;
        QExposeEvent expose(QRegion(QRect(QPoint(), window->size())));
        QCoreApplication::sendEvent(window, &expose);
        QTRY_COMPARE(StorePixels(*view), FullRender(m_grid, OpaqueCopy(m_colors), 120, 80));
    }

    // Under the view's own subsurface Qt's paint is black, the colour of what the
    // subsurface leaves of the view; back on the backing store the tick draws the whole frame.
    void underTheSubsurfaceQtPaintsBlackAndTheBackingStoreDrawsAfresh() {
        const auto view = ShowView([this](QWidget& on, const char*&) {
            return std::make_unique<WaylandSurface>(on, std::make_unique<FakeCompositor>(m_setup));
        });
        QVERIFY(view != nullptr);
        m_grid[0] = 0;
        view->presenter.PresentTick();
        QVERIFY(view->presenter.PresentsOnItsOwnSurface());
        view->repaint();
        const ColorTable opaque = OpaqueCopy(m_colors);
        QCOMPARE(StorePixels(*view), std::vector<std::uint32_t>(120 * 80, UncoveredPixel(opaque)));
        view->presenter.SetCovered(true);
        m_grid[1] = 0;
        view->presenter.PresentTick();
        QCOMPARE(StorePixels(*view), FullRender(m_grid, opaque, 120, 80));
    }

    // A change of scale while no tick comes (the game paused): Qt 6.4 gives the window its
    // new ratio, or the output a new scale, and tells nothing but the screen's new geometry.
    // The picture the compositor shows is the frame for the new device size all the same.
    void aNewScaleShowsAtOnceWithoutATick_data() {
        QTest::addColumn<bool>("qtRatioChanges");
        QTest::newRow("Qt's ratio, frames on the window's surface") << true;
        QTest::newRow("the output's scale, frames on the subsurface") << false;
    }
    void aNewScaleShowsAtOnceWithoutATick() {
        QFETCH(bool, qtRatioChanges);
        m_setup.followsOutputs = !qtRatioChanges;
        m_setup.outputScales = {1, 1};
        FakeCompositor* compositor = nullptr;
        const auto view = ShowView(
            [this, &compositor](QWidget& on, const char*&) {
                auto made = std::make_unique<FakeCompositor>(m_setup);
                compositor = made.get();
                return std::make_unique<WaylandSurface>(on, std::move(made));
            },
            true);
        QVERIFY(view != nullptr);
        QScreen* screen = view->screen();
        const auto restoreScreen =
            qScopeGuard([screen] { QHighDpiScaling::setScreenFactor(screen, 1); });
        m_grid[0] = 0;
        view->presenter.PresentTick();
        QVERIFY(compositor != nullptr);
        if (qtRatioChanges) {
            // The next tick takes the frames to the window's surface, the view being all of it.
            Settle(view->presenter, *compositor);
            m_grid[1] = 0;
            view->presenter.PresentTick();
            QVERIFY(compositor->OnWindowSurface());
            QHighDpiScaling::setScreenFactor(screen, 2);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
            // Qt 6.6 and later keep a window's ratio until told it changed.
            QWindowSystemInterface::handleWindowDevicePixelRatioChanged(
                view->window()->windowHandle());
            QCoreApplication::processEvents();
#endif
            QCOMPARE(view->devicePixelRatioF(), 2.0);
        } else {
            compositor->Enter(0);
            m_setup.outputScales[0] = 2;
        }
        // As Qt's Wayland platform tells it: the output's logical size changed.
        Q_EMIT screen->geometryChanged(screen->geometry());
        Settle(view->presenter, *compositor);
        QVERIFY(!view->presenter.FramePending());
        QCOMPARE(compositor->PictureWidth(), 240);
        QCOMPARE(compositor->PictureHeight(), 160);
        QCOMPARE(compositor->PictureScale(), 2);
        QVERIFY(compositor->Picture() ==
                FullRender(m_grid, OpaqueCopy(m_colors), 240, 160, DeviceCellSize(1, 2)));
    }

    // The store's image is the window's, wider than the view and maybe padded: rows lie a
    // stride apart, from the view's corner in it.
    void backingStorePixelsLieAStoreRowApart() {
        constexpr int WIDTH = 40, HEIGHT = 20, STRIDE = 48;
        std::vector<std::uint32_t> memory(STRIDE * HEIGHT);
        QImage store(reinterpret_cast<uchar*>(memory.data()), WIDTH, HEIGHT, STRIDE * 4,
                     QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&store);
        painter.setTransform(QTransform(2, 0, 0, 2, 6, 4));  // a view at (3, 2), ratio 2
        const PixelSurface surface = BackingStorePixels(painter, 2, 20, 10);
        QCOMPARE(surface.pixels, memory.data() + 4 * STRIDE + 6);
        QCOMPARE(surface.stride, std::ptrdiff_t{STRIDE});
        QCOMPARE(surface.width, 20);
        QCOMPARE(surface.height, 10);
        // Scaled other than the view, the store cannot be written 1:1.
        QCOMPARE(BackingStorePixels(painter, 1, 20, 10).pixels, nullptr);
    }

    // A rectangle whose first pixel the store cleared (transparent) is drawn again, all its
    // rows (QRect::bottom() is the last one), found in a surface of rows a stride apart.
    void lostRowsAreTheClearedRectanglesRows_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::newRow("ratio 1") << QRect(2, 1, 3, 2) << 1.0 << 1 << 3;
        QTest::newRow("ratio 2") << QRect(1, 1, 3, 2) << 2.0 << 2 << 6;
        QTest::newRow("ratio 1.5, a row more each way") << QRect(2, 2, 2, 2) << 1.5 << 2 << 7;
    }
    void lostRowsAreTheClearedRectanglesRows() {
        QFETCH(QRect, rect);
        QFETCH(double, ratio);
        QFETCH(int, top);
        QFETCH(int, bottom);
        constexpr int WIDTH = 10, HEIGHT = 12, STRIDE = 16;
        std::vector<std::uint32_t> memory(STRIDE * HEIGHT, OPAQUE);
        const int x = static_cast<int>(std::ceil(rect.left() * ratio));
        const int y = static_cast<int>(std::ceil(rect.top() * ratio));
        memory[static_cast<std::size_t>(y * STRIDE + x)] = CLEARED;
        const PixelSurface surface{memory.data(), WIDTH, HEIGHT, STRIDE};
        std::vector<PixelBand> lost;
        lost.reserve(4);
        FindLostRows(QRegion(rect), surface, ratio, lost);
        QCOMPARE(lost.size(), std::size_t{1});
        QCOMPARE(lost[0].top, top);
        QCOMPARE(lost[0].bottom, bottom);

        // Kept, it is not drawn again.
        memory[static_cast<std::size_t>(y * STRIDE + x)] = OPAQUE;
        FindLostRows(QRegion(rect), surface, ratio, lost);
        QVERIFY(lost.empty());
    }
};

QTEST_MAIN(PresenterTest)
#include "presenter_test.moc"
