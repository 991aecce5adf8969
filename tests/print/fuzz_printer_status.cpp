// libFuzzer target: the bytes a printer answers to the status requests, read into its state
// and the words the widget shows for it.
#include "print/PrinterStatus.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray answers(reinterpret_cast<const char*>(data), qsizetype(size));
    const TPrinterState state = DecodePrinterStatus(answers);
    HoldsReceipts(state);
    PrinterStateText(state);
    PrinterStateName(state);
    return 0;
}
