// Prints the moment (CLOCK_MONOTONIC, seconds) each top-level window is mapped on $DISPLAY, as
// "map <seconds> <window>", after a first line "ready" once it is listening. For
// bench/footprint.py, which compares it with the moment it started a program.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "mapwatch: no display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(
        c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask));
    std::printf("ready\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            std::printf("map %ld.%09ld %u\n", long(now.tv_sec), now.tv_nsec, map->window);
            std::fflush(stdout);
        }
        std::free(e);
    }
    xcb_disconnect(c);
    return 0;
}
