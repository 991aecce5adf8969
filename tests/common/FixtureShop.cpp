// Apart from the order, which reads its file through the test support: the fuzz targets, which
// have no test main, take the shop alone.
#include "common/ReceiptFixture.h"

// shop.json, member by member.
TShop FixtureShop() {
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
