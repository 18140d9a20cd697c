// The view's own Wayland surface against a fake compositor: what it asks for at each scale,
// size and change of the frame, and how it waits for buffers the compositor holds.
#include <QtTest>
#include <memory>

#include "fake_compositor.h"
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

private slots:
    void initTestCase() {
        BuildColorTable(m_colors);
        m_colors = OpaqueCopy(m_colors);
    }

    void init() {
        m_grid.cells.fill(CELL_WALL);
        m_setup = {};
        m_view = new QWidget(&m_window);
        m_view->setGeometry(0, 0, 101, 61);
        m_window.resize(101, 61);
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
        QCOMPARE(RequestsStarting("allocate"),
                 QStringList{QStringLiteral("allocate 0 %1 %2").arg(101 * scale).arg(61 * scale)});
    }

    // The viewport maps the buffer's device pixels onto the view's logical ones, so it
    // follows every new size of the view.
    void aFractionalRatioSizesTheViewportWithTheView() {
        QCOMPARE(Present(1.5), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_destination"), QStringList{"set_destination 101 61"});
        QCOMPARE(RequestsStarting("allocate"), QStringList{"allocate 0 152 92"});
        m_compositor->Take();
        m_view->resize(120, 80);
        QCOMPARE(Present(1.5), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_destination"), QStringList{"set_destination 120 80"});
        // Back to a whole ratio, the viewport lets the buffer scale map it.
        m_compositor->Take();
        QCOMPARE(Present(2), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("set_destination"), QStringList{"set_destination -1 -1"});
        QCOMPARE(RequestsStarting("set_buffer_scale"), QStringList{"set_buffer_scale 2"});
    }

    // The changed rows go to the compositor across the buffer's whole width, in its pixels.
    void bandDamageSpansTheBuffersWidth() {
        QCOMPARE(Present(2), WaylandSurface::Presented::Shown);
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

    // With every buffer held, the frame waits for one; it goes up as that one comes back.
    void aFrameWaitingForABufferGoesUpWhenOneComesBack() {
        for (int k = 0; k < SwapChain::MAX_BUFFERS; ++k) PresentChanged(1);
        QCOMPARE(static_cast<int>(m_compositor->Held().size()), SwapChain::MAX_BUFFERS);
        m_compositor->Take();
        QCOMPARE(PresentChanged(1), WaylandSurface::Presented::Shown);
        QCOMPARE(RequestsStarting("attach"), QStringList{});
        m_compositor->Release(1);
        QCOMPARE(m_compositor->Requests(),
                 QStringList({"attach 1", "damage_buffer 0 30 101 1", "commit"}));
    }

    void aReleasedBufferIsDrawnIntoAgain() {
        for (int k = 0; k < SwapChain::MAX_BUFFERS; ++k) PresentChanged(1);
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
        m_setup.buffersFail = true;
        m_view->resize(90, 50);
        m_compositor->Take();
        QCOMPARE(Present(1), WaylandSurface::Presented::NoBuffer);
        QCOMPARE(m_compositor->Requests().mid(m_compositor->Requests().size() - 2),
                 QStringList({"attach -1", "commit"}));
    }

    void aFractionWithoutAViewporterCannotBeShown() {
        m_setup.viewporter = false;
        QCOMPARE(Present(1.5), WaylandSurface::Presented::NoViewport);
        QCOMPARE(Present(2), WaylandSurface::Presented::Shown);
    }
};

QTEST_MAIN(WaylandSurfaceTest)
#include "wayland_surface_test.moc"
