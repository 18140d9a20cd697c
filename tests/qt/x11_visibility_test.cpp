// X11Visibility on a real X server without a window manager: covered, minimised, in sight again.
#include <xcb/xcb.h>

#include <QWidget>
#include <QtTest>
#include <memory>

#include "platform/x11_atoms.h"
#include "platform/x11_visibility.h"

using namespace kelmora;

namespace {

// What a window manager does to minimise a window and keep it mapped.
void SetHidden(const QWidget& window, bool hidden) {
    xcb_connection_t* x = QtX11Connection();
    const xcb_atom_t state = InternAtom(x, "_NET_WM_STATE");
    const xcb_atom_t value = InternAtom(x, "_NET_WM_STATE_HIDDEN");
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), state,
                        XCB_ATOM_ATOM, 32, hidden ? 1 : 0, &value);
    xcb_flush(x);
}

}  // namespace

class X11VisibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<X11Visibility> m_sight;
    int m_cameIntoSight = 0;

private slots:
    void init() {
        if (QtX11Connection() == nullptr) QSKIP("not on X11");
        m_window = std::make_unique<QWidget>();
        m_window->setGeometry(100, 100, 200, 150);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_cameIntoSight = 0;
        m_sight = X11Visibility::Follow(*m_window->windowHandle(), [this] { ++m_cameIntoSight; });
        QVERIFY(m_sight != nullptr);
        QCOMPARE(m_sight->Window(), m_window->winId());
    }
    void cleanup() {
        m_sight.reset();
        m_window.reset();
    }

    // A window over part of it leaves it in sight; one over all of it does not.
    void aWindowCoveringItWhollyPutsItOutOfSight() {
        QWidget partly;
        partly.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        partly.setGeometry(150, 150, 200, 150);
        partly.show();
        QVERIFY(QTest::qWaitForWindowExposed(&partly));
        QTest::qWait(200);  // any VisibilityNotify would have come by now
        QVERIFY(!m_sight->OutOfSight());

        QWidget cover;
        cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        cover.setGeometry(m_window->geometry().adjusted(-10, -10, 10, 10));
        cover.show();
        QTRY_VERIFY_WITH_TIMEOUT(m_sight->OutOfSight(), 10000);
        QCOMPARE(m_cameIntoSight, 0);

        cover.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!m_sight->OutOfSight(), 10000);
        QCOMPARE(m_cameIntoSight, 1);
    }

    void minimisedButMappedIsOutOfSight() {
        SetHidden(*m_window, true);
        QTRY_VERIFY_WITH_TIMEOUT(m_sight->OutOfSight(), 10000);
        QVERIFY(m_window->windowHandle()->isExposed());  // what Qt alone cannot tell
        SetHidden(*m_window, false);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sight->OutOfSight(), 10000);
        QCOMPARE(m_cameIntoSight, 1);
    }
};

QTEST_MAIN(X11VisibilityTest)
#include "x11_visibility_test.moc"
