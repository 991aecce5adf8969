// libFuzzer target: an order answer laid out into the receipt, so that any answer the service
// sends gives a receipt (or a reading error) and never a crash. The input is read both as the
// order query's whole answer and as one order node; the shop is the receipt fixture's.
#include "api/AnswerReaders.h"
#include "api/fun.h"
#include "common/ReceiptFixture.h"
#include "print/ReceiptLayout.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {
void layOut(const TOrderInfo& order) {
    if (!order.errMsg.isEmpty())
        return;
    static const TShop shop = FixtureShop();
    MakeOrderReceipt(order, shop);
    OrderReceiptLines(order, shop);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    layOut(ReadOrderAnswer(QString::fromUtf8(bytes)));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        layOut(OrderParse(doc.object()));
    return 0;
}
