#pragma once

// States of the order socket client, by value.
enum TWSState {
    sConnecting = 0,
    sOpen = 1,
    sCloseSent = 2,
    sCloseReceived = 3,
    sClosed = 4,
    sAborted = 5
};

inline const char* StateName(int s) {
    static const char* const names[] = {"sConnecting",    "sOpen",   "sCloseSent",
                                        "sCloseReceived", "sClosed", "sAborted"};
    return s >= 0 && s <= 5 ? names[s] : "unknown";
}
