#pragma once

#include <QString>

#include <cstdint>

struct xcb_connection_t;

// What a window manager does to see whether a client still answers: a _NET_WM_PING client
// message (WM_PROTOCOLS) sent to the client's top-level window, whose answer comes back as the
// same message sent to the root window.
class WmPing {
public:
    explicit WmPing(const QString& display);
    ~WmPing();
    WmPing(const WmPing&) = delete;
    WmPing& operator=(const WmPing&) = delete;

    bool ok() const { return FRoot != 0; }
    // Whether the window lists _NET_WM_PING among its WM_PROTOCOLS (a window manager pings
    // only such windows).
    bool Advertised(uint32_t window);
    // The window is still there (a closed window answers no ping).
    bool Exists(uint32_t window);
    // Sends one ping; the milliseconds until its answer came, or -1 when none came within
    // waitMs. Answers to earlier pings that come late are passed over.
    double Ping(uint32_t window, int waitMs);

private:
    xcb_connection_t* FConnection = nullptr;
    uint32_t FRoot = 0;
    uint32_t FProtocols = 0;
    uint32_t FPing = 0;
    // Stands in the message's time field, so each answer names its ping.
    uint32_t FSerial = 0;
};
