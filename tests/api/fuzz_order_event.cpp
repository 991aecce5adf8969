// libFuzzer target: an order socket message read as the notifier reads one, from its bytes to
// the members the handling asks for and the ledger's key. A crash or a sanitizer report is a
// finding; AnswerReadError (a message that cannot be read) is not.
#include "api/JsonRead.h"
#include "api/OrderEvent.h"
#include "ledger/OrderLedger.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> text = OrderEventText(bytes);
    if (!text)
        return 0;
    QJsonObject msg;
    try {
        msg = JsonRead::Answer(*text);
    } catch (const AnswerReadError&) {
        return 0;
    }
    for (const char* name : {"token", "status", "type", "order_type"}) {
        try {
            JsonRead::Member(msg, QLatin1String(name));
        } catch (const AnswerReadError&) {
        }
    }
    TOrderLedger::KeyFor(msg);
    return 0;
}
