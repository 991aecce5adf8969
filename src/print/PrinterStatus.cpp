#include "print/PrinterStatus.h"

namespace {
constexpr char kDle = 0x10;
constexpr char kEot = 0x04;

bool bit(char b, int n) {
    return (static_cast<unsigned char>(b) >> n) & 1;
}

// A status byte has bits 1 and 4 set and bits 0 and 7 clear; anything else is noise.
bool isStatusByte(char b) {
    // The mask 0x93 picks bits 0, 1, 4 and 7. 0x12 and 0x32 pass, as bit 5 is free to vary; 0x00
    // and 0xFF do not.
    return (static_cast<unsigned char>(b) & 0x93) == 0x12;
}
} // namespace

QList<QByteArray> PrinterStatusRequests() {
    QList<QByteArray> requests;
    // Each request is three raw bytes, the first being 10 04 01 in hex.
    for (char n : {1, 2, 4})
        requests.append(QByteArray() + kDle + kEot + n);
    return requests;
}

TPrinterState DecodePrinterStatus(const QByteArray& answers) {
    // With an answer lost or a byte too many, no byte can be matched to its request, so none is
    // used.
    if (answers.size() != 3)
        return TPrinterState::Unknown;
    for (char b : answers)
        if (!isStatusByte(b))
            return TPrinterState::Unknown;
    const char printer = answers[0];
    const char cause = answers[1];
    const char paper = answers[2];
    // The cause comes first: a printer without paper or with its cover open is offline too.
    if (bit(cause, 2))
        return TPrinterState::CoverOpen;
    // For 1A 32 72 in hex the first byte says offline, but bit 5 of the second is set and the
    // result is PaperEnd. With the cover open as well, CoverOpen has already been returned.
    if (bit(cause, 5) || bit(paper, 5) || bit(paper, 6))
        return TPrinterState::PaperEnd;
    if (bit(cause, 6))
        return TPrinterState::Error;
    // Paper fed by the button is offline for that moment as well.
    if (bit(printer, 3) || bit(cause, 3))
        return TPrinterState::Offline;
    // Tested last, as it is only a warning: 12 12 1E in hex gives NearEnd, and any holding state
    // would have won.
    if (bit(paper, 2) || bit(paper, 3))
        return TPrinterState::NearEnd;
    return TPrinterState::Ready;
}

bool HoldsReceipts(TPrinterState state) {
    return state == TPrinterState::PaperEnd || state == TPrinterState::CoverOpen ||
           state == TPrinterState::Offline || state == TPrinterState::Error ||
           state == TPrinterState::NoAnswer || state == TPrinterState::Paused;
}

QString PrinterStateText(TPrinterState state) {
    switch (state) {
    case TPrinterState::PaperEnd:
        return QStringLiteral("용지 없음");
    case TPrinterState::CoverOpen:
        return QStringLiteral("덮개 열림");
    case TPrinterState::Offline:
        return QStringLiteral("프린터 오프라인");
    case TPrinterState::Error:
        return QStringLiteral("프린터 오류");
    case TPrinterState::NearEnd:
        return QStringLiteral("용지 부족");
    case TPrinterState::NoAnswer:
        return QStringLiteral("프린터 응답 없음");
    case TPrinterState::Paused:
        return QStringLiteral("프린터 일시 중지");
    case TPrinterState::Unknown:
    case TPrinterState::Ready:
        break;
    }
    return {};
}

QString PrinterStateName(TPrinterState state) {
    switch (state) {
    case TPrinterState::Unknown:
        return QStringLiteral("unknown");
    case TPrinterState::Ready:
        return QStringLiteral("ready");
    case TPrinterState::NearEnd:
        return QStringLiteral("near end");
    case TPrinterState::PaperEnd:
        return QStringLiteral("paper end");
    case TPrinterState::CoverOpen:
        return QStringLiteral("cover open");
    case TPrinterState::Offline:
        return QStringLiteral("offline");
    case TPrinterState::Error:
        return QStringLiteral("error");
    case TPrinterState::NoAnswer:
        return QStringLiteral("no answer");
    case TPrinterState::Paused:
        return QStringLiteral("paused");
    }
    return {};
}
