#pragma once

#include <QString>

// The state a receipt printer reports to the real-time status requests (DLE EOT n), changed
// by one key each as a shop would by running out of paper or opening the cover.
class PrinterStatus {
public:
    // Every status byte has bits 1 and 4 set and bits 0 and 7 clear.
    static constexpr unsigned char kFixedBits = 0x12;

    // p paper end, c cover, n paper near its end, o offline; false for any other key.
    bool press(char key);
    // The answer to DLE EOT n; -1 for an n the printer does not answer.
    int answer(int n) const;
    // Paper there, cover closed and online: what arrives is printed.
    bool ready() const { return !paperEnd && !coverOpen && !offline; }
    // What the printer reports now, e.g. "offline, paper end" or "ready".
    QString describe() const;
    // One line naming the keys.
    static QString keys();

private:
    bool paperEnd = false;
    bool coverOpen = false;
    bool nearEnd = false;
    bool offline = false;
};
