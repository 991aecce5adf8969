// libFuzzer target: an order answer laid out into the receipt, so that any answer the service
// sends gives a receipt (or a reading error) and never a crash. The input is read both as the
// order query's whole answer and as one order node; the shop is the receipt fixture's.
#include "api/AnswerReaders.h"
#include "api/fun.h"
#include "print/ReceiptLayout.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {
TShop fixtureShop() {
    TShop s;
    s.shopName = QStringLiteral("브리반타 분식");
    s.tel = QStringLiteral("02-123-4567");
    s.biznum = QStringLiteral("123-45-67890");
    s.ownerName = QStringLiteral("김대표");
    s.addr1 = QStringLiteral("서울시 강남구");
    s.addr2 = QStringLiteral("1층");
    s.deliveryMessage = QStringLiteral("리뷰 이벤트");
    s.origin = QStringLiteral("쌀: 국내산");
    s.affiliate = QStringLiteral("강남점");
    s.useOrigin = true;
    return s;
}

void layOut(const TOrderInfo& order) {
    if (!order.errMsg.isEmpty())
        return;
    static const TShop shop = fixtureShop();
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
