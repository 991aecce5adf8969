/*
 * Pings an X11 window and times the answer over a connection of its own. The constructor looks up
 * the atoms and selects the root window's structure events, and sets FRoot last, so ok() holds
 * only once every step has worked. Ping then sends its message and reads the same connection until
 * the matching answer, an error or the deadline, dropping all other events it meets.
 */
#include "WmPing.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {
uint32_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    // The atom is created if it did not exist, so 0 means the request failed.
    const uint32_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}
} // namespace

WmPing::WmPing(const QString& display) {
    // xcb_connect returns an object even on failure, so the destructor has one to disconnect in
    // either case.
    FConnection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(FConnection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
    if (!screen)
        return;
    FProtocols = internAtom(FConnection, "WM_PROTOCOLS");
    FPing = internAtom(FConnection, "_NET_WM_PING");
    // Answers are sent to the root window for the window manager (substructure redirect) and
    // for whoever listens to the root's structure, as this does.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_void_cookie_t set =
        xcb_change_window_attributes_checked(FConnection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // Waits for the server's verdict, so the selection is in force before the first ping.
    if (xcb_generic_error_t* e = xcb_request_check(FConnection, set)) {
        std::free(e);
        return;
    }
    if (FProtocols && FPing)
        FRoot = screen->root;
}

WmPing::~WmPing() {
    xcb_disconnect(FConnection);
}

bool WmPing::Advertised(uint32_t window) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, FProtocols, XCB_ATOM_ATOM, 0, 32),
        nullptr);
    bool found = false;
    if (r && r->format == 32) {
        const auto* atoms = static_cast<const uint32_t*>(xcb_get_property_value(r));
        // The length is in bytes: 12 bytes are 3 atoms. The request reads at most 32.
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            found = found || atoms[i] == FPing;
    }
    std::free(r);
    return found;
}

bool WmPing::Exists(uint32_t window) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(
        FConnection, xcb_get_window_attributes(FConnection, window), &error);
    const bool exists = r && !error;
    std::free(r);
    std::free(error);
    return exists;
}

double WmPing::Ping(uint32_t window, int waitMs) {
    using Clock = std::chrono::steady_clock;
    const uint32_t serial = ++FSerial;
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = FProtocols;
    m.data.data32[0] = FPing;
    m.data.data32[1] = serial;
    m.data.data32[2] = window;
    const Clock::time_point sent = Clock::now();
    xcb_send_event(FConnection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&m));
    // Without the flush the message could stay in xcb's buffer while the loop waits.
    xcb_flush(FConnection);
    const Clock::time_point deadline = sent + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Emptied before poll, as xcb may already hold events it has read, for which the
        // descriptor would not wake.
        while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) {
            const Clock::time_point at = Clock::now();
            bool answer = false;
            // The top bit marks an event sent by a client: 161 & 0x7f is 33, a client message.
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* a = reinterpret_cast<const xcb_client_message_event_t*>(e);
                answer = a->window == FRoot && a->type == FProtocols &&
                         a->data.data32[0] == FPing && a->data.data32[1] == serial &&
                         a->data.data32[2] == window;
            }
            std::free(e);
            if (answer)
                return std::chrono::duration<double, std::milli>(at - sent).count();
        }
        if (xcb_connection_has_error(FConnection))
            return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            return -1;
        // The count is cut to whole milliseconds, so 0.4 ms left gives 0; the extra 1 makes poll
        // sleep instead of spinning.
        pollfd p{xcb_get_file_descriptor(FConnection), POLLIN, 0};
        ::poll(&p, 1, int(left) + 1);
    }
}
