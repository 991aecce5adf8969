// Building the order receipt of a 20-line delivery order.
#include "common/ReceiptFixture.h"
#include "print/ReceiptLayout.h"
#include "shared/TItemList.h"

#include <benchmark/benchmark.h>

namespace {
// Ten menu lines, each followed by its option line, make the 20 items. The amounts hang together
// and must be changed together: the menu lines come to 12000 x (1 + 2 + ... + 10) = 660000, and
// 660000 + 3000 - 2000 gives the total of 661000.
TOrderInfo twentyLineOrder() {
    TOrderInfo o;
    o.no = QStringLiteral("0042");
    o.memberPhone = QStringLiteral("010-1234-5678");
    o.orderType = QStringLiteral("DELIVERY");
    o.shipAddr1 = QStringLiteral("서울시 중구 세종대로 110");
    o.shipAddr2 = QStringLiteral("3층");
    o.payStatus = QStringLiteral("S");
    o.payPgName = QStringLiteral("카드결제");
    o.commentShop = QStringLiteral("맵지 않게 해주세요");
    o.commentShip = QStringLiteral("문 앞에 두고 벨 눌러주세요");
    for (int i = 0; i < 10; ++i) {
        o.item.append({QStringLiteral("매콤 치즈 떡볶이 세트 %1인분").arg(i + 1), 12000 * (i + 1),
                       i + 1, false});
        o.item.append({QStringLiteral("└치즈 추가"), 1000 * (i + 1), 0, true});
    }
    o.priceGoods = 660000;
    o.priceShip = 3000;
    o.CouponName = QStringLiteral("첫 주문 할인 쿠폰");
    o.CouponType = QStringLiteral("SHOP");
    o.priceDiscount = -2000;
    o.totalPrice = 661000;
    o.payAt = QStringLiteral("2024-01-02 12:00:00");
    o.payMethod = QStringLiteral("C");
    return o;
}

void BM_MakeOrderReceipt20Lines(benchmark::State& state) {
    // Order and shop are built before the loop, so only MakeOrderReceipt is timed.
    const TOrderInfo o = twentyLineOrder();
    const TShop s = FixtureShop();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray r = MakeOrderReceipt(o, s);
        bytes = r.size();
        // The result has to count as used, or the compiler could drop work the benchmark means to
        // measure.
        benchmark::DoNotOptimize(r.constData());
    }
    state.counters["receipt_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MakeOrderReceipt20Lines);

// The same order with line breaks and control characters in every comment and menu name: the
// cleaning takes its slow road everywhere.
void BM_MakeOrderReceipt20LinesDirtyText(benchmark::State& state) {
    TOrderInfo o = twentyLineOrder();
    // Six characters. The NUL goes on as a QChar because a QString keeps its own length: it stays
    // in the text instead of ending it.
    const QString dirt = QStringLiteral("\r\n\t") + QChar(0x1b) + QStringLiteral("p") + QChar(0);
    o.commentShop += dirt;
    o.commentShip += dirt;
    // By reference, so the names inside o change, those of the option lines included.
    for (TItemList& item : o.item)
        item.name += dirt;
    const TShop s = FixtureShop();
    for (auto _ : state) {
        const QByteArray r = MakeOrderReceipt(o, s);
        benchmark::DoNotOptimize(r.constData());
    }
}
BENCHMARK(BM_MakeOrderReceipt20LinesDirtyText);
} // namespace

BENCHMARK_MAIN();
