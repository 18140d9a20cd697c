// The view's own Wayland frames against a fake compositor: the surface they go to, what it asks
// for at each scale and size, one frame per frame callback, the buffers the compositor holds,
// and the picture the compositor shows after each change of the window.
#include <QtTest>
#include <memory>
#include <vector>

#include "fake_compositor.h"
#include "paint_counter.h"
#include "platform/wayland_surface.h"
#include "view/pixels/renderer.h"
#include "world/world.h"

using namespace kelmora;
using kelmora::testing::FakeCompositor;

namespace {

constexpr CellIndex CENTRE = 0;  // cell (0, 0), drawn at the view's centre

}  // namespace

class WaylandSurfaceTest : public QObject {
    Q_OBJECT

private:
    QWidget m_window;
    QWidget* m_view = nullptr;
    FakeCompositor::Setup m_setup;
    FakeCompositor* m_compositor = nullptr;
    std::unique_ptr<WaylandSurface> m_surface;
    MazeGrid m_grid{};
    ColorTable m_colors{};

    // The view at the window's top-left corner; the window is wider and higher, unless
    // the view fills it.
    void Place(int width, int height, bool fillsWindow = false) {
        m_view->setGeometry(0, 0, width, height);
        m_window.resize(width + (fillsWindow ? 0 : 20), height + (fillsWindow ? 0 : 20));
    }
    WaylandSurface::Presented Present(double ratio) {
        return m_surface->Present({&m_grid, &m_colors, 1, ratio});
    }
    // Presents a frame whose centre cell differs from the last one's.
    WaylandSurface::Presented PresentChanged(double ratio) {
        m_grid[CENTRE] ^= CELL_WALL;
        return Present(ratio);
    }
    QStringList RequestsStarting(const QString& request) {
        return m_compositor->Requests().filter(QRegularExpression(u'^' + request));
    }
    // The frame waiting for the compositor goes up: the callback comes, and buffers are
    // given back as a compositor gives them back once it shows the next.
    void Settle() {
        for (int round = 0; round < 8 && m_surface->FramePending(); ++round) {
            m_compositor->SendFrameDone();
            for (const int held : std::set<int>(m_compositor->Held())) {
                if (m_surface->FramePending()) m_compositor->Release(held);
            }
        }
    }
    // Frames on the window's own surface, the view all of the window, at a whole scale that
    // Qt draws its own buffers at too.
    bool OnTheWindowsSurface(int width, int height, double scale) {
        Place(width, height, true);
        m_setup.qtBufferRatio = scale;
        Present(scale);
        m_compositor->TellPreferredScale(scale);
        Settle();
        PresentChanged(scale);
        Settle();
        return m_compositor->OnWindowSurface();
    }
    // What the simulator renders for the device size the surface has, at its cell size.
    std::vector<std::uint32_t> SimulatorFrame() const {
        const int w = m_surface->DeviceWidth(), h = m_surface->DeviceHeight();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                          UncoveredPixel(m_colors));
        RenderCells(m_grid, m_colors, pixels.data(), w, h, m_surface->CellSize());
        return pixels;
    }
    bool PictureIsTheFrame() {
        Settle();
        return !m_surface->FramePending() &&
               m_compositor->PictureWidth() == m_surface->DeviceWidth() &&
               m_compositor->PictureHeight() == m_surface->DeviceHeight() &&
               m_compositor->Picture() == SimulatorFrame();
    }

private slots:
    void initTestCase() {
        BuildColorTable(m_colors);
        m_colors = OpaqueCopy(m_colors);
    }

    void init() {
        m_grid.cells.fill(CELL_WALL);
        m_setup = {};
        m_view = new QWidget(&m_window);
        Place(101, 61);
        // No title bar of Qt's: as where the compositor draws it.
        m_window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        auto compositor = std::make_unique<FakeCompositor>(m_setup);
        m_compositor = compositor.get();
        m_surface = std::make_unique<WaylandSurface>(*m_view, std::move(compositor));
    }

    void cleanup() {
        m_surface.reset();
        delete m_view;
        m_window.hide();
    }

    // A new subsurface joins the window's surface with the window's next commit: the view
    // asks Qt to paint (and so commit) even where nothing else changed there, as when the
    // view fills the window at its top-left corner.
    void aNewSubsurfaceAsksTheWindowForACommit() {
        Place(100, 60, true);
        QCoreApplication::processEvents();  // the paints of the new size
        PaintCounter painted;
        m_view->installEventFilter(&painted);
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        QVERIFY(!m_compositor->OnWindowSurface());
        QTRY_VERIFY(painted.count > 0);
    }

    // Desynchronised, it shows each commit at once, not with the window's next one.
    void theSurfaceIsADesynchronisedSubsurfaceOfTheWindows() {
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        const QStringList made = m_compositor->Requests().mid(0, 3);
        QCOMPARE(made, QStringList({"create_surface", "get_subsurface", "set_desync"}));
    }

    void aWholeRatioIsTheBufferScale_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QStringList>("scales");
        QTest::newRow("1") << 1.0 << QStringList{};
        QTest::newRow("2") << 2.0 << QStringList{"set_buffer_scale 2"};
        QTest::newRow("3") << 3.0 << QStringList{"set_buffer_scale 3"};
    }
    void aWholeRatioIsTheBufferScale() {
        QFETCH(double, ratio);
        QFETCH(QStringList, scales);
        QCOMPARE(Present(ratio), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_buffer_scale"), scales);
        QCOMPARE(RequestsStarting("set_destination"), QStringList{});
        const int scale = static_cast<int>(ratio);
        QCOMPARE(
            RequestsStarting("allocate"),
            QStringList{QStringLiteral("allocate_xrgb 0 %1 %2").arg(101 * scale).arg(61 * scale)});
    }

    // At a fraction the surface covers the largest part of the view whose device size is
    // whole, so the compositor maps the buffer 1:1; the viewport follows each new size.
    void aFractionCoversTheLargestWholePartOfTheView_data() {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("covered");
        QTest::addColumn<QSize>("buffer");
        QTest::newRow("1.5, odd sides")
            << QSize(101, 61) << 1.5 << QSize(100, 60) << QSize(150, 90);
        QTest::newRow("1.5, even sides")
            << QSize(100, 62) << 1.5 << QSize(100, 62) << QSize(150, 93);
        QTest::newRow("1.25") << QSize(103, 61) << 1.25 << QSize(100, 60) << QSize(125, 75);
        QTest::newRow("1.75") << QSize(99, 41) << 1.75 << QSize(96, 40) << QSize(168, 70);
    }
    void aFractionCoversTheLargestWholePartOfTheView() {
        QFETCH(QSize, view);
        QFETCH(double, ratio);
        QFETCH(QSize, covered);
        QFETCH(QSize, buffer);
        Place(view.width(), view.height());
        QCOMPARE(Present(ratio), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_destination"),
                 QStringList{QStringLiteral("set_destination %1 %2")
                                 .arg(covered.width())
                                 .arg(covered.height())});
        QCOMPARE(
            RequestsStarting("allocate"),
            QStringList{
                QStringLiteral("allocate_xrgb 0 %1 %2").arg(buffer.width()).arg(buffer.height())});
        QCOMPARE(RequestsStarting("set_buffer_scale"), QStringList{});
        QCOMPARE(QSize(m_surface->DeviceWidth(), m_surface->DeviceHeight()), buffer);
    }

    void theViewportFollowsTheViewAndGoesAtAWholeRatio() {
        QCOMPARE(Present(1.5), WaylandSurface::Presented::Shown);
        m_compositor->SendFrameDone();
        m_compositor->Take();
        Place(120, 80);
        QCOMPARE(Present(1.5), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_destination"), QStringList{"set_destination 120 80"});
        m_compositor->SendFrameDone();
        m_compositor->Take();
        QCOMPARE(Present(2), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_destination"), QStringList{"set_destination -1 -1"});
        QCOMPARE(RequestsStarting("set_buffer_scale"), QStringList{"set_buffer_scale 2"});
    }

    // The ratio the frames are drawn at: the compositor's preferred scale, else the scale of
    // the outputs the surface is on (the largest), else that of the window's, else Qt's.
    void theRatioIsTheCompositorsWhereItTellsOne_data() {
        QTest::addColumn<bool>("fractionalScale");
        QTest::addColumn<double>("preferred");  // 0: none told
        QTest::addColumn<bool>("followsOutputs");
        QTest::addColumn<QList<int>>("entered");
        QTest::addColumn<double>("screen");  // the scale of the output Qt has the window on
        QTest::addColumn<double>("qtRatio");
        QTest::addColumn<double>("ratio");
        QTest::newRow("preferred") << true << 1.5 << true << QList<int>{0} << 1.25 << 2.0 << 1.5;
        QTest::newRow("preferred, not yet told")
            << true << 0.0 << true << QList<int>{0} << 0.0 << 2.0 << 1.25;
        QTest::newRow("the output's fraction")
            << false << 0.0 << true << QList<int>{0} << 0.0 << 2.0 << 1.25;
        // sway's 1280 x 800 at 3 is read as 3, not 3.008.
        QTest::newRow("the output's whole scale")
            << false << 0.0 << true << QList<int>{1} << 0.0 << 3.0 << 3.0;
        QTest::newRow("on two outputs")
            << false << 0.0 << true << QList<int>{0, 1} << 0.0 << 2.0 << 3.0;
        QTest::newRow("the surface's outputs before the window's")
            << false << 0.0 << true << QList<int>{1} << 1.25 << 2.0 << 3.0;
        QTest::newRow("outputs not followed")
            << false << 0.0 << false << QList<int>{0} << 1.25 << 2.0 << 2.0;
        // A new subsurface the compositor has not yet told of any output draws at the
        // fraction of the window's, not at Qt's whole ratio above it.
        QTest::newRow("on no output yet: the window's")
            << false << 0.0 << true << QList<int>{} << 1.5 << 2.0 << 1.5;
        QTest::newRow("on no output yet, the window's unknown")
            << false << 0.0 << true << QList<int>{} << 0.0 << 2.0 << 2.0;
    }
    void theRatioIsTheCompositorsWhereItTellsOne() {
        QFETCH(bool, fractionalScale);
        QFETCH(double, preferred);
        QFETCH(bool, followsOutputs);
        QFETCH(QList<int>, entered);
        QFETCH(double, screen);
        QFETCH(double, qtRatio);
        QFETCH(double, ratio);
        m_setup.fractionalScale = fractionalScale;
        m_setup.followsOutputs = followsOutputs;
        m_setup.outputScales = {1.25, 3};
        m_setup.windowsScreenScale = screen;
        QCOMPARE(Present(qtRatio), WaylandSurface::Presented::Shown);
        for (const int output : entered) m_compositor->Enter(output);
        if (preferred > 0) m_compositor->TellPreferredScale(preferred);
        Settle();
        QCOMPARE(m_surface->Ratio(), ratio);
        QVERIFY(PictureIsTheFrame());
    }

    // The changed rows go to the compositor across the buffer's whole width, in its pixels.
    void bandDamageSpansTheBuffersWidth() {
        QCOMPARE(Present(2), WaylandSurface::Presented::Shown);
        m_compositor->SendFrameDone();
        m_compositor->Release(0);
        m_compositor->Take();
        QCOMPARE(PresentChanged(2), WaylandSurface::Presented::Shown);
        const QStringList damage = RequestsStarting("damage_buffer");
        QCOMPARE(damage.size(), 1);
        const QStringList fields = damage[0].split(u' ');
        QCOMPARE(fields[1], QStringLiteral("0"));
        QCOMPARE(fields[3], QStringLiteral("202"));  // 101 logical pixels at 2
        QVERIFY(fields[4].toInt() > 0 && fields[4].toInt() < 122);
    }

    // Each commit asks for a frame callback; until it comes, ticks draw nothing and send
    // nothing, and when it comes the grid as it is then goes up, exact.
    void oneFramePerFrameCallback() {
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("frame").size(), 1);
        m_compositor->Take();
        for (int tick = 0; tick < 20; ++tick) {
            QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
            m_grid[static_cast<CellIndex>(tick * 2)] = 0;
        }
        QCOMPARE(m_compositor->Requests(), QStringList{});
        QVERIFY(m_surface->FramePending());
        m_compositor->SendFrameDone();
        QCOMPARE(RequestsStarting("commit").size(), 1);
        QCOMPARE(RequestsStarting("frame").size(), 1);
        QVERIFY(PictureIsTheFrame());
    }

    // A surface taken off the screen forgets its callback, which may never come: the next
    // frame goes up at once.
    void aHiddenSurfaceWaitsForNoCallback() {
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        QVERIFY(m_compositor->FrameAsked());
        m_surface->Hide();
        QVERIFY(!m_compositor->FrameAsked());
        QCOMPARE(m_compositor->Requests().mid(m_compositor->Requests().size() - 2),
                 QStringList({"attach -1", "commit"}));
        m_compositor->Take();
        QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("commit").size(), 1);
        QVERIFY(PictureIsTheFrame());
    }

    // Taken off its last output (mutter 43 minimising the window, Qt still calling it
    // exposed), the surface sends nothing, even with a frame callback in hand; back on one,
    // the grid as it is then goes up at once.
    void aSurfaceOnNoOutputSendsNothingUntilItIsOnOneAgain() {
        m_setup.followsOutputs = true;
        m_setup.outputScales = {1, 2};
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        m_compositor->Enter(0);
        Settle();
        m_compositor->Leave(0);
        m_compositor->SendFrameDone();
        m_compositor->Take();
        for (int tick = 0; tick < 9; ++tick) PresentChanged(1);  // an odd number: a new grid
        QCOMPARE(RequestsStarting("commit"), QStringList{});
        m_compositor->Enter(0);
        QCOMPARE(RequestsStarting("commit").size(), 1);
        QVERIFY(PictureIsTheFrame());
    }

    // Qt 6.4 takes a window whose frame callback is late for unexposed, and exposed again
    // when it comes: the window kept its surface, and the frames keep theirs (a new one
    // sends a whole frame and has Qt paint). A window hidden and shown has a new surface.
    void aWindowUnexposedButNotHiddenKeepsTheSubsurface() {
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        Settle();
        // Unexposed and exposed again, as Qt tells the window.
        QWindow* window = m_window.windowHandle();
        for (const bool late : {true, false}) {
            m_setup.qtLate = late;
            QExposeEvent expose(late ? QRegion() : QRegion(QRect(QPoint(), window->size())));
            QCoreApplication::sendEvent(window, &expose);
        }
        m_compositor->Take();
        QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
        QVERIFY(PictureIsTheFrame());
        QCOMPARE(RequestsStarting("get_subsurface"), QStringList{});
        QCOMPARE(RequestsStarting("commit").size(), 1);

        m_window.hide();
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        m_compositor->Take();
        QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("get_subsurface").size(), 1);
        QVERIFY(PictureIsTheFrame());
    }

    // A surface with no buffer is on no output: the compositor takes it off its outputs when
    // it is emptied (the view too small for a frame), and the next frame maps it again.
    void anEmptiedSurfaceOffItsOutputsIsShownByTheNextFrame() {
        m_setup.followsOutputs = true;
        m_setup.outputScales = {1, 2};
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        m_compositor->Enter(0);
        Settle();
        Place(0, 0);
        QCOMPARE(Present(1), WaylandSurface::Presented::NoWindowSurface);
        m_compositor->Leave(0);
        Place(101, 61);
        m_compositor->Take();
        QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("commit").size(), 1);
        QVERIFY(PictureIsTheFrame());
    }

    // With every buffer held, the frame waits for one; it goes up as that one comes back.
    void aFrameWaitingForABufferGoesUpWhenOneComesBack() {
        for (int k = 0; k < SwapChain::MAX_BUFFERS; ++k) {
            PresentChanged(1);
            m_compositor->SendFrameDone();
        }
        QCOMPARE(static_cast<int>(m_compositor->Held().size()), SwapChain::MAX_BUFFERS);
        m_compositor->Take();
        QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("attach"), QStringList{});
        m_compositor->Release(1);
        QCOMPARE(m_compositor->Requests(),
                 QStringList({"attach 1", "damage_buffer 0 30 101 1", "frame", "commit"}));
    }

    void aReleasedBufferIsDrawnIntoAgain() {
        for (int k = 0; k < SwapChain::MAX_BUFFERS; ++k) {
            PresentChanged(1);
            m_compositor->SendFrameDone();
        }
        m_compositor->Release(2);
        m_compositor->Take();
        QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("attach"), QStringList{"attach 2"});
        QCOMPARE(RequestsStarting("allocate"), QStringList{});  // its pixels kept
    }

    // Without shared memory the frame cannot go up: the surface comes down, so that
    // nothing stale covers what Qt paints instead.
    void noMemoryForABufferTakesTheSurfaceDown() {
        QCOMPARE(Present(1), WaylandSurface::Presented::Shown);
        m_compositor->SendFrameDone();
        m_setup.buffersFail = true;
        Place(90, 50);
        m_compositor->Take();
        QCOMPARE(Present(1), WaylandSurface::Presented::NoBuffer);
        QCOMPARE(m_compositor->Requests().mid(m_compositor->Requests().size() - 2),
                 QStringList({"attach -1", "commit"}));
    }

    void whatCannotBeShownExactlyIsNotShown() {
        m_setup.viewporter = false;
        QCOMPARE(Present(1.5), WaylandSurface::Presented::NoViewport);
        QCOMPARE(Present(2), WaylandSurface::Presented::Shown);
        m_setup.viewporter = true;
        Place(19, 30);  // narrower than the 20 logical pixels whole at 1.05
        QCOMPARE(Present(1.05), WaylandSurface::Presented::TooSmall);
    }

    // Where Qt draws something beside the view the subsurface is opaque (no alpha, an
    // opaque region), so the compositor need not draw what it hides; where the view is the
    // whole window, not, even with a strip of the window's surface left in sight, or the
    // compositor might stop the window's callbacks (KWin 5.27 did, after fullscreen).
    void theSubsurfaceIsOpaqueOnlyBesideWhatQtDraws_data() {
        QTest::addColumn<bool>("fillsWindow");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("opaque");
        QTest::newRow("within a wider window") << false << QSize(100, 60) << 1.5 << true;
        QTest::newRow("the whole window, a strip left") << true << QSize(101, 61) << 1.5 << false;
        QTest::newRow("the whole window, covered") << true << QSize(100, 60) << 1.5 << false;
    }
    void theSubsurfaceIsOpaqueOnlyBesideWhatQtDraws() {
        QFETCH(bool, fillsWindow);
        QFETCH(QSize, view);
        QFETCH(double, ratio);
        QFETCH(bool, opaque);
        Place(view.width(), view.height(), fillsWindow);
        QCOMPARE(Present(ratio), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_opaque_region"),
                 opaque ? QStringList{"set_opaque_region 1"} : QStringList{});
        QCOMPARE(RequestsStarting("allocate").value(0).section(u' ', 0, 0),
                 opaque ? QStringLiteral("allocate_xrgb") : QStringLiteral("allocate_argb"));
    }

    // Where the view is all of the window's surface, at a whole scale that the compositor
    // told and Qt draws at, the frames go to the window's own surface: one layer for the
    // compositor to composite. They leave it for the subsurface where the scale may have
    // changed.
    void theFramesGoToTheWindowsSurfaceWhereTheViewIsAllOfIt_data() {
        QTest::addColumn<bool>("fractionalScale");
        QTest::addColumn<double>("preferred");
        QTest::addColumn<double>("qtRatio");
        QTest::addColumn<bool>("onWindow");
        QTest::newRow("no scale to be told") << false << 0.0 << 1.0 << true;
        QTest::newRow("2, told") << true << 2.0 << 2.0 << true;
        QTest::newRow("not yet told") << true << 0.0 << 2.0 << false;
        QTest::newRow("a fraction told (Qt 6.4 at 2)") << true << 1.5 << 2.0 << false;
        QTest::newRow("Qt at a fraction") << true << 1.5 << 1.5 << false;
        QTest::newRow("Qt's title bar") << false << 0.0 << 1.0 << false;
    }
    void theFramesGoToTheWindowsSurfaceWhereTheViewIsAllOfIt() {
        QFETCH(bool, fractionalScale);
        QFETCH(double, preferred);
        QFETCH(double, qtRatio);
        QFETCH(bool, onWindow);
        m_setup.fractionalScale = fractionalScale;
        m_setup.qtBufferRatio = qtRatio;
        if (QByteArray(QTest::currentDataTag()) == "Qt's title bar") {
            m_window.setWindowFlags(Qt::Window);  // the offscreen platform's frame margins
            m_window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        }
        Place(100, 60, true);
        QCOMPARE(Present(qtRatio), WaylandSurface::Presented::Shown);
        if (preferred > 0) m_compositor->TellPreferredScale(preferred);
        Settle();
        m_compositor->Take();
        QCOMPARE(PresentChanged(qtRatio), WaylandSurface::Presented::Shown);
        Settle();
        QCOMPARE(m_surface->OnWindowSurface(), onWindow);
        QCOMPARE(m_compositor->OnWindowSurface(), onWindow);
        if (onWindow) {
            // The buffer scale is Qt's, set with the first frame; no viewport is touched.
            const QStringList requests = m_compositor->Requests();
            QCOMPARE(requests.mid(0, 2), QStringList({"destroy_surface", "use_window_surface"}));
            QCOMPARE(RequestsStarting("set_"),
                     QStringList{QStringLiteral("set_buffer_scale %1").arg(qtRatio)});
            QCOMPARE(
                RequestsStarting("allocate"),
                QStringList{
                    QStringLiteral("allocate_xrgb 0 %1 %2").arg(100 * qtRatio).arg(60 * qtRatio)});
        }
        QVERIFY(PictureIsTheFrame());
    }

    // After the output's scale changed, Qt may not yet have set its surface's new buffer
    // scale when the first frame goes up there: the frame sets it, and shows at the view's size.
    void onTheWindowsSurfaceTheFrameShowsAtTheViewsSize() {
        m_setup.windowBufferScale = 1;
        QVERIFY(OnTheWindowsSurface(100, 60, 2));
        QCOMPARE(m_compositor->PictureWidth() / m_compositor->PictureScale(), 100);
        QCOMPARE(m_compositor->PictureHeight() / m_compositor->PictureScale(), 60);
    }

    // Qt sets the window's buffer scale itself when the scale changes (Qt 6.8 at once):
    // every frame there sets the one it was drawn for, or 2 to 3 at an odd height (here
    // 3 x 61 rows at buffer scale 2) is a protocol error that ends the game.
    void everyFrameOnTheWindowsSurfaceSetsItsBufferScale() {
        m_setup.windowBufferScale = 3;
        QVERIFY(OnTheWindowsSurface(100, 61, 3));
        m_compositor->QtSetsBufferScale(2);
        PresentChanged(3);
        Settle();
        QCOMPARE(m_compositor->PictureScale(), 3);
        QCOMPARE(m_compositor->PictureHeight() / m_compositor->PictureScale(), 61);
    }

    // Qt's paint of its own surface replaces the last frame there: the next is whole.
    void afterQtPaintsTheWindowTheNextFrameIsWhole() {
        Place(100, 60, true);
        Present(1);
        Settle();
        PresentChanged(1);
        Settle();
        QVERIFY(m_surface->OnWindowSurface());
        m_surface->WindowRepainted();
        m_compositor->Take();
        PresentChanged(1);
        Settle();
        QCOMPARE(RequestsStarting("damage_buffer"),
                 QStringList{QStringLiteral("damage_buffer 0 0 %1 %1").arg(INT32_MAX)});
    }

    // Qt paints its surface at a new scale after a frame there set the old one: its buffer
    // goes up at the scale it is drawn at (3 x 61 rows at 2 would be a protocol error).
    void qtsBufferOnTheWindowsSurfaceGoesUpAtQtsScale() {
        m_setup.windowBufferScale = 2;
        QVERIFY(OnTheWindowsSurface(100, 61, 2));
        m_setup.qtBufferRatio = 3;
        m_surface->WindowRepainted();
        QCOMPARE(m_setup.windowBufferScale, 3);
    }

    // Each frame on the window's surface goes up at its own scale and leaves Qt's for
    // whatever Qt commits next, also where Qt, mapping its buffers with a viewport of its
    // own, takes it to be 1 at every scale (Qt 6.8 then goes to a fraction without setting
    // it: a 474 x 263 buffer at 3 ended the game on sway 1.10).
    void afterEachFrameOnTheWindowsSurfaceQtsBufferScaleIsPending_data() {
        QTest::addColumn<bool>("qtMapsItsBuffers");
        QTest::addColumn<int>("qtsBufferScale");
        QTest::newRow("Qt's buffer scale") << false << 3;
        QTest::newRow("Qt's viewport") << true << 1;
    }
    void afterEachFrameOnTheWindowsSurfaceQtsBufferScaleIsPending() {
        QFETCH(bool, qtMapsItsBuffers);
        QFETCH(int, qtsBufferScale);
        m_setup.fractionalScale = true;
        m_setup.qtMapsItsBuffers = qtMapsItsBuffers;
        QVERIFY(OnTheWindowsSurface(100, 61, 3));
        QCOMPARE(m_compositor->PictureScale(), 3);
        QCOMPARE(m_setup.windowBufferScale, qtsBufferScale);
        PresentChanged(3);
        Settle();
        QCOMPARE(m_compositor->PictureScale(), 3);
        QCOMPARE(m_setup.windowBufferScale, qtsBufferScale);
    }

    // Qt 6.4 keeps drawing its buffers at the ratio the window had when it entered its
    // output, while the widgets' ratio follows the output's new scale: the frames stay off
    // the window's surface, whose buffer scale stays Qt's.
    void framesGoToTheWindowsSurfaceOnlyAtTheScaleQtDrawsAt() {
        Place(100, 61, true);
        m_setup.qtBufferRatio = 1;
        Present(3);
        m_compositor->TellPreferredScale(3);
        Settle();
        PresentChanged(3);
        Settle();
        QVERIFY(!m_compositor->OnWindowSurface());
        QCOMPARE(m_setup.windowBufferScale, 1);
        QVERIFY(PictureIsTheFrame());
    }

    // Leaving the window's surface, the frames give it back the scale Qt's own buffers are
    // drawn at, which Qt sets only when its ratio changes: 1 at a fraction (Qt 6.8 then
    // maps its buffer with a viewport), else Qt's ratio, whatever the widgets' is.
    void leavingTheWindowsSurfaceGivesQtItsBufferScaleBack_data() {
        QTest::addColumn<double>("qtBufferRatio");
        QTest::addColumn<double>("widgetRatio");
        QTest::addColumn<int>("bufferScale");
        QTest::newRow("whole") << 2.0 << 2.0 << 2;
        QTest::newRow("a fraction") << 1.25 << 1.25 << 1;
        QTest::newRow("Qt's kept, the widgets' changed") << 3.0 << 2.0 << 3;
    }
    void leavingTheWindowsSurfaceGivesQtItsBufferScaleBack() {
        QFETCH(double, qtBufferRatio);
        QFETCH(double, widgetRatio);
        QFETCH(int, bufferScale);
        m_setup.windowBufferScale = 3;
        QVERIFY(OnTheWindowsSurface(100, 61, 3));
        m_setup.qtBufferRatio = qtBufferRatio;
        PresentChanged(widgetRatio);
        Settle();
        QVERIFY(!m_compositor->OnWindowSurface());
        QCOMPARE(m_setup.windowBufferScale, bufferScale);
    }

    // After each change a window goes through, the compositor shows the simulator's frame
    // for the device size the view's surface has, on whichever surface it is.
    void afterEachWindowStateThePictureIsTheFrame() {
        m_setup.fractionalScale = true;
        m_setup.followsOutputs = true;
        m_setup.outputScales = {1.5, 2};
        m_setup.qtBufferRatio = 2;
        Place(101, 61);
        const auto present = [this](double qtRatio) {
            QCOMPARE(PresentChanged(qtRatio), WaylandSurface::Presented::Shown);
            QVERIFY(PictureIsTheFrame());
        };
        present(2);
        m_compositor->Enter(0);
        m_compositor->TellPreferredScale(1.5);
        present(2);
        QCOMPARE(m_surface->DeviceWidth(), 150);
        // Maximised: the view fills the window, at 1.5 still on the subsurface.
        Place(1144, 609, true);
        present(2);
        QCOMPARE(m_surface->DeviceHeight(), 912);
        QVERIFY(!m_surface->OnWindowSurface());
        // Resized by the corner, a frame each step.
        for (const int width : {1143, 1001, 777}) {
            Place(width, 333, true);
            present(2);
        }
        // Moved to the output at 2: on the window's surface.
        m_compositor->Enter(1);
        m_compositor->Leave(0);
        m_compositor->TellPreferredScale(2);
        present(2);
        present(2);
        QVERIFY(m_surface->OnWindowSurface());
        QCOMPARE(m_surface->DeviceWidth(), 777 * 2);
        // Restored to a window inside Qt's own title bar.
        Place(640, 400);
        present(2);
        QVERIFY(!m_surface->OnWindowSurface());
        // Minimised: no callback comes; the ticks send nothing; restored, the frame is exact.
        m_compositor->Take();
        for (int tick = 0; tick < 10; ++tick) PresentChanged(2);
        QCOMPARE(RequestsStarting("commit"), QStringList{});
        present(2);
        // The output's scale changed to a fraction: the next frames are at it.
        m_setup.outputScales = {1.5, 1.25};
        m_compositor->TellPreferredScale(1.25);
        present(2);
        QCOMPARE(m_surface->DeviceWidth(), 800);
        // The output unplugged: the window goes to the other one...
        m_setup.outputScales = {1.5, 0};
        m_compositor->Enter(0);
        m_compositor->Leave(1);
        m_compositor->TellPreferredScale(1.5);
        present(2);
        QCOMPARE(m_surface->DeviceWidth(), 960);
        // ... and back when it is plugged in again.
        m_setup.outputScales = {1.5, 1.25};
        m_compositor->Enter(1);
        m_compositor->Leave(0);
        m_compositor->TellPreferredScale(1.25);
        present(2);
        QCOMPARE(m_surface->DeviceWidth(), 800);
    }
};

QTEST_MAIN(WaylandSurfaceTest)
#include "wayland_surface_test.moc"
