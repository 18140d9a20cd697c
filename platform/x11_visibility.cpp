// Whether an X11 window is in sight: not minimised, not wholly covered by other windows.
#include "platform/x11_visibility.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QWindow>
#include <cstdlib>
#include <utility>

#include "platform/x11_atoms.h"

namespace kelmora {
namespace {

// Tells whether one X11 window can be seen, from the raw X events that Qt receives. The
// constructor widens the window's event mask, reads the minimised state once and installs the
// object as an application-wide native event filter. From then on nativeEventFilter sets m_covered
// from visibility events and has ReadState set m_minimised after a change of the state property.
// Changed then compares the combined result with the one before the event and runs the callback
// when the window has come back into sight. The destructor takes the filter out again.
xcb_connection_t* Connection(void* connection) {
    return static_cast<xcb_connection_t*>(connection);
}

}  // namespace

std::unique_ptr<X11Visibility> X11Visibility::Follow(QWindow& window,
                                                     std::function<void()> cameIntoSight) {
    xcb_connection_t* connection = QtX11Connection();
    // The handle is tested before winId is called, since winId would itself create a native window
    // that did not exist yet.
    if (connection == nullptr || window.handle() == nullptr) return nullptr;
    return std::unique_ptr<X11Visibility>(
        new X11Visibility(connection, window.winId(), std::move(cameIntoSight)));
}

// Qt's own event mask is kept: the visibility events are added to it.
X11Visibility::X11Visibility(void* connection, std::uintptr_t window,
                             std::function<void()> cameIntoSight)
    : m_connection(connection), m_window(window), m_cameIntoSight(std::move(cameIntoSight)) {
    xcb_connection_t* x = Connection(connection);
    const auto id = static_cast<xcb_window_t>(window);
    m_stateAtom = InternAtom(x, "_NET_WM_STATE");
    m_hiddenAtom = InternAtom(x, "_NET_WM_STATE_HIDDEN");
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, id), nullptr);
    if (attributes != nullptr) {
        // Setting XCB_CW_EVENT_MASK replaces this client's whole mask for the window, and the
        // connection is Qt's own, so leaving out the old bits would stop events that Qt relies on.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE |
                                   XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x);
        std::free(attributes);
    }
    // Read after the mask is set, so that a later change of state brings a property event instead
    // of falling between the two.
    ReadState();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Visibility::~X11Visibility() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Whether the window manager has the window minimised: a round trip, only when its state
// changed.
void X11Visibility::ReadState() {
    xcb_connection_t* x = Connection(m_connection);
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        x, 0, static_cast<xcb_window_t>(m_window), m_stateAtom, XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x, cookie, nullptr);
    // Cleared first, so a failed read or a missing property counts as not minimised.
    m_minimised = false;
    if (reply == nullptr) return;
    if (reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes 4, so 12 bytes are 3 atoms.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int k = 0; k < count; ++k) m_minimised = m_minimised || atoms[k] == m_hiddenAtom;
    }
    std::free(reply);
}

void X11Visibility::Changed(bool wasOutOfSight) {
    // Both flags must be clear: a window restored while still covered makes no call until it is
    // uncovered.
    if (wasOutOfSight && !OutOfSight() && m_cameIntoSight) m_cameIntoSight();
}

bool X11Visibility::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Taken before the switch, because the cases below overwrite the flags it is made from.
    const bool wasOutOfSight = OutOfSight();
    // The top bit marks an event sent by another client with SendEvent; without it 0x8F becomes
    // 0x0F, the plain VisibilityNotify.
    switch (event->response_type & ~0x80) {
        case XCB_VISIBILITY_NOTIFY: {
            const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
            if (visibility->window != m_window) return false;
            m_covered = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            if (property->window != m_window || property->atom != m_stateAtom) return false;
            ReadState();
            break;
        }
        default: return false;
    }
    Changed(wasOutOfSight);
    // False even for events used here, so that Qt still handles them.
    return false;
}

}  // namespace kelmora
