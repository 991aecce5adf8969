#include "PrinterStatus.h"

#include <QStringList>

bool PrinterStatus::press(char key) {
    switch (key) {
    case 'p':
    case 'P':
        paperEnd = !paperEnd;
        return true;
    case 'c':
    case 'C':
        coverOpen = !coverOpen;
        return true;
    case 'n':
    case 'N':
        nearEnd = !nearEnd;
        return true;
    case 'o':
    case 'O':
        offline = !offline;
        return true;
    default:
        return false;
    }
}

int PrinterStatus::answer(int n) const {
    switch (n) {
    case 1:
        // A printer out of paper or with its cover open stops and goes offline too.
        return kFixedBits | (ready() ? 0 : 0x08);
    case 2:
        return kFixedBits | (coverOpen ? 0x04 : 0) | (paperEnd ? 0x20 : 0);
    case 3:
        // No cutter or recoverable errors on this printer.
        return kFixedBits;
    case 4:
        // Without paper the near-end sensor sees none either.
        return kFixedBits | (nearEnd || paperEnd ? 0x0c : 0) | (paperEnd ? 0x60 : 0);
    default:
        return -1;
    }
}

QString PrinterStatus::describe() const {
    QStringList parts;
    if (!ready())
        parts << QStringLiteral("offline");
    if (paperEnd)
        parts << QStringLiteral("paper end");
    if (coverOpen)
        parts << QStringLiteral("cover open");
    if (nearEnd && !paperEnd)
        parts << QStringLiteral("paper near end");
    return parts.isEmpty() ? QStringLiteral("ready") : parts.join(QStringLiteral(", "));
}

QString PrinterStatus::keys() {
    return QStringLiteral("p paper end on/off, c cover open/closed, n paper near end on/off, "
                          "o offline on/off");
}
