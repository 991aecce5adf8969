// The receipt bytes, the plain-text form, the column helpers, the code page and the
// printer-name rule.
#include "common/TestUtil.h"
#include "platform/Cp949.h"
#include "print/PrinterKind.h"
#include "print/ReceiptLayout.h"
#include "print/ReceiptText.h"
#include "support/ErrorManager.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// Turns the UTF-8 of this source into printer bytes. The expected receipts rest on Cp949::Encode,
// which the hex values in the Cp949 test check on their own.
QByteArray K(const char* utf8) {
    return Cp949::Encode(QString::fromUtf8(utf8));
}
QByteArray sp(int n) {
    return QByteArray(n, ' ');
}

// ESC @ sets the printer back to its defaults, including size, alignment and tab stops.
const QByteArray ESC_INIT("\x1b@", 2);
// The literal is split because a hex escape takes in each hex digit that follows: \x1bE would be
// read as one number. It starts with ESC @, so tab stops set earlier are lost and TAB1 has to come
// after it.
const QByteArray LARGE("\x1b@\x1d!\x01\x1b"
                       "E\x01",
                       8);
const QByteArray CENTER("\x1b"
                        "a\x01",
                        3);
// The last byte is NUL, so the length is given; without it the array would end after two bytes.
const QByteArray LEFT("\x1b"
                      "a\x00",
                      3);
// Tab stops at columns 26 (0x1a) and 30 (0x1e), closed by NUL. The count, three wide, starts at 26
// and the price, ten wide, at 30, so a line ends at column 40.
const QByteArray TABS2("\x1b"
                       "D\x1a\x1e\x00",
                       5);
// One stop at column 30, for the lines with a label and an amount; the amount lines up with the
// prices of the items.
const QByteArray TAB1("\x1b"
                      "D\x1e\x00",
                      4);
const QByteArray RULE = QByteArray(42, '-') + '\n';
// The reset comes before the dashes, so the rule is printed in normal size after a LARGE section.
const QByteArray RESET_RULE = ESC_INIT + RULE;
// 7 + 4 + 15 + 4 + 6 + 4 = 40 columns, the width of an item line. A Hangul syllable takes two
// bytes and two columns.
const QByteArray HEADER = sp(7) + K("메뉴") + sp(15) + K("수량") + sp(6) + K("금액");
// Five line feeds move the last line clear before ESC i cuts the paper.
const QByteArray END = QByteArray(5, '\n') + QByteArray("\x1bi", 2);

// Leaves deliveryMessage and origin empty and useOrigin unset, so the base receipt has neither
// section; the cases that need them switch them on.
TShop baseShop() {
    TShop s;
    s.affiliate = QStringLiteral("Aff");
    s.shopName = QStringLiteral("Shop");
    s.biznum = QStringLiteral("123-45");
    s.ownerName = QStringLiteral("Kim");
    s.addr1 = QStringLiteral("A1");
    s.addr2 = QStringLiteral("A2");
    s.tel = QStringLiteral("02-1");
    return s;
}

// The amounts fit together: the items make 9000 + 1000 + 500 = 10500, plus 3000 for delivery, less
// 1500, is 12000.
TOrderInfo baseOrder() {
    TOrderInfo o;
    o.no = QStringLiteral("0007");
    o.memberPhone = QStringLiteral("010-1234-5678");
    o.orderType = QStringLiteral("DELIVERY");
    // Shown for SHOP and TAKEOUT orders, and then just the time; the base order is a delivery and
    // does not print it.
    o.visitAt = QStringLiteral("2024-01-02 12:30:00");
    o.shipAddr1 = QStringLiteral("S1");
    o.shipAddr2 = QStringLiteral("S2");
    o.payStatus = QStringLiteral("S");
    o.payPgName = QStringLiteral("PG");
    o.commentShop = QStringLiteral("cs");
    o.commentShip = QStringLiteral("cp");
    // Three kinds of item line: a Hangul name, an option whose count prints as blanks, and a name
    // over 12 characters. The price is that of the whole line, so 9000 is not multiplied by 2.
    // Short names are filled up to 12 characters, not columns: three syllables get 9 spaces.
    o.item = {{QStringLiteral("떡볶이"), 9000, 2, false},
              {QStringLiteral("└치즈 추가"), 1000, 0, true},
              {QStringLiteral("ABCDEFGHIJKLMNO"), 500, 1, false}};
    o.priceGoods = 10500;
    o.priceShip = 3000;
    o.CouponName = QStringLiteral("C1");
    o.CouponType = QStringLiteral("SHOP");
    // Kept negative, as the receipt prints the sign.
    o.priceDiscount = -1500;
    o.totalPrice = 12000;
    o.payAt = QStringLiteral("2024-01-02 12:00:00");
    o.payMethod = QStringLiteral("C");
    return o;
}

// The item section of the worked example.
const QByteArray WORKED_ITEMS = K("떡볶이") + sp(9) + '\t' + sp(2) + '2' + '\t' + sp(5) +
                                "9,000\n" + K("└치즈 추가") + sp(6) + '\t' + sp(3) + '\t' + sp(5) +
                                "1,000\n" + "ABCDEFGHIJKL\t" + sp(2) + "1\t" + sp(7) + "500\n" +
                                "MNO\n";

qsizetype count(const QByteArray& hay, const QByteArray& needle) {
    qsizetype n = 0;
    // Moves on by one byte after a match, so overlapping matches count too.
    for (qsizetype i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + 1))
        ++n;
    return n;
}
} // namespace

TEST(Cp949, EncodesAndReplacesWhatItLacks) {
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"브리반타", QByteArray::fromHex("baeab8aeb9ddc5b8")},
        {"└", QByteArray::fromHex("a6a6")},
        {"똠", QByteArray::fromHex("8c63")}, // in CP949, not in EUC-KR
        {"aกb", "a?b"},                      // Thai
        {"x😀y", "x?y"},                      // outside the BMP: one "?"
        {"\x1b@\t\n", "\x1b@\t\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp949::Encode(QString::fromUtf8(c.text)), c.bytes) << c.text;
        // A character that became "?" cannot be turned back, so the way back is checked for the
        // other cases only.
        if (!c.bytes.contains('?')) {
            EXPECT_EQ(Cp949::Decode(c.bytes), QString::fromUtf8(c.text)) << c.text;
        }
    }
    // Built from a QChar because a literal would end at the NUL. The NUL must come out as a byte
    // and not cut the text.
    EXPECT_EQ(Cp949::Encode(QString(QChar(0)) + 'a'), QByteArray("\0a", 2));
    // A lone lead byte at the end is not text.
    EXPECT_EQ(Cp949::Decode(QByteArray::fromHex("41c7")), QStringLiteral("A?"));
}

TEST(Columns, PriceCountAndTime) {
    // Prices are set right in ten characters, with the sign and the commas counted in. A longer
    // number is never cut: 2,000,000,000 takes 13. The lowest qint32 is written as a subtraction
    // because 2147483648 does not fit an int.
    const struct {
        qint32 value;
        const char* text;
    } prices[] = {{0, "         0"},
                  {12000, "    12,000"},
                  {-1500, "    -1,500"},
                  {999, "       999"},
                  {1000000, " 1,000,000"},
                  {2000000000, "2,000,000,000"},
                  {-2147483647 - 1, "-2,147,483,648"}};
    for (const auto& p : prices)
        EXPECT_EQ(PriceColumn(p.value), QLatin1String(p.text)) << p.value;

    // Three characters, set right. Zero gives blanks, which is what an option line shows, and 1000
    // runs over to four characters instead of losing a digit.
    const struct {
        qint32 value;
        const char* text;
    } counts[] = {{0, "   "}, {1, "  1"}, {12, " 12"}, {999, "999"}, {1000, "1000"}, {-1, " -1"}};
    for (const auto& c : counts)
        EXPECT_EQ(CountColumn(c.value), QLatin1String(c.text)) << c.value;

    // The result is the second piece of the text split at single spaces. "12:30" has no second
    // piece, and in "a  b" the second piece is the empty one between the two spaces.
    const struct {
        const char* in;
        const char* out;
    } times[] = {
        {"2024-01-02 12:30:00", "12:30:00"}, {"12:30", ""}, {"", ""}, {"a  b", ""}, {"a b c", "b"}};
    for (const auto& t : times)
        EXPECT_EQ(TimePart(QLatin1String(t.in)), QLatin1String(t.out)) << t.in;
}

// Pins the order of the sections and their commands. Each rule after a LARGE section resets the
// printer, so the next amount section has to send LARGE and TAB1 again.
TEST(Receipt, WholeDeliveryOrderByteForByte) {
    const QByteArray expected =
        LARGE + CENTER + K("브리반타 - ") + "Aff\n" + LEFT + K("[주문번호] ") + "0007\n" +
        K("[연락처] ") + "010-1234-5678\n" + K("[배달주소] ") + "S1 S2\n" + K("[결제완료] ") +
        "PG\n" + RESET_RULE + LARGE + K("[매장 요청 내용]") + "\ncs\n" + K("[배달 요청 내용]") +
        "\ncp\n" + RESET_RULE + HEADER + '\n' + RULE + TABS2 + WORKED_ITEMS + RESET_RULE + LARGE +
        TAB1 + K("총 주문 금액") + '\t' + sp(4) + "10,500\n" + K("배달비") + '\t' + sp(5) +
        "3,000\n" + RESET_RULE + LARGE + TAB1 + K("상점 자체 쿠폰 할인 금액") + '\n' + K("└") +
        "C1\t" + sp(4) + "-1,500\n" + RESET_RULE + LARGE + TAB1 + K("합계") + '\t' + sp(4) +
        "12,000\n" + RESET_RULE + K("주문일시") + sp(16) + "2024-01-02 12:00:00\n" + K("결제방법") +
        sp(16) + K("카드") + '\n' + RULE + K("[상호] ") + "Shop\n" + K("[사업자번호] ") + "123-45" +
        K(" 대표자: ") + "Kim\n" + K("[주소] ") + "A1 A2\n" + K("[전화번호] ") + "02-1" + END;
    EXPECT_EQ(MakeOrderReceipt(baseOrder(), baseShop()), expected);
    // Guards the header against an edit that moves its titles off the columns: the price column
    // starts at 30 and is 10 wide.
    EXPECT_EQ(HEADER.size(), 40);
}

// No LEFT is sent here, unlike in the order receipt: the reset in front of the rule ends the
// centring.
TEST(Receipt, TestReceiptByteForByte) {
    const QByteArray expected = LARGE + CENTER + K("브리반타 - ") + "Aff\n" + RESET_RULE +
                                K("[상호] ") + "Shop\n" + K("[사업자번호] ") + "123-45" +
                                K(" 대표자: ") + "Kim\n" + K("[주소] ") + "A1 A2\n" +
                                K("[전화번호] ") + "02-1" + END;
    EXPECT_EQ(MakeTestReceipt(baseShop()), expected);
}

// Each case changes the base order or shop and names byte runs that must or must not appear.
struct ReceiptCase {
    const char* name;
    // Works on copies made anew for each case, so an edit does not reach the next one.
    std::function<void(TOrderInfo&, TShop&)> edit;
    // Runs of bytes, not whole lines. Those that span several commands also prove that nothing
    // stands between them.
    std::vector<QByteArray> present;
    std::vector<QByteArray> absent;
};

TEST(Receipt, Cases) {
    const QByteArray dashLine = RULE;
    const std::vector<ReceiptCase> cases = {
        {"worked example of the item section",
         [](TOrderInfo&, TShop&) {},
         {TABS2 + WORKED_ITEMS + RESET_RULE},
         {}},
        {"no items",
         [](TOrderInfo& o, TShop&) { o.item.clear(); },
         {RESET_RULE + HEADER + '\n' + RULE + TABS2 + RESET_RULE + LARGE + TAB1 +
          K("총 주문 금액")},
         {}},
        {"name of exactly 12 characters",
         [](TOrderInfo& o, TShop&) {
             // The longest name that stays on one line. The reset right after the price shows that
             // no empty second line follows.
             o.item = {{QStringLiteral("ABCDEFGHIJKL"), 500, 1, false}};
         },
         {TABS2 + "ABCDEFGHIJKL\t  1\t       500\n" + RESET_RULE},
         {}},
        {"name of 13 characters",
         [](TOrderInfo& o, TShop&) {
             // One character too many: the M goes to a line of its own below, without tabs, count
             // or price.
             o.item = {{QStringLiteral("ABCDEFGHIJKLM"), 500, 1, false}};
         },
         {TABS2 + "ABCDEFGHIJKL\t  1\t       500\nM\n" + RESET_RULE},
         {}},
        {"12 Hangul syllables fill 24 columns",
         [](TOrderInfo& o, TShop&) {
             // Thirteen syllables; the first twelve take 24 columns and so stay short of the first
             // tab stop at 26. Breaking by characters therefore holds for wide text too.
             o.item = {{QStringLiteral("가나다라마바사아자차카타파"), 100, 1, false}};
         },
         {TABS2 + K("가나다라마바사아자차카타") + "\t  1\t       100\n" + K("파") + '\n'},
         {}},
        {"empty name prints nothing",
         [](TOrderInfo& o, TShop&) {
             // Without a name the whole line goes, so the price 777 must not turn up either.
             o.item = {{QString(), 777, 3, false}};
         },
         {TABS2 + RESET_RULE},
         {"777"}},
        {"option line",
         [](TOrderInfo& o, TShop&) {
             // The count is left blank, while a price of 0 is still printed.
             o.item = {{QStringLiteral("└옵션"), 0, 0, true}};
         },
         {K("└옵션") + sp(9) + "\t   \t" + sp(9) + "0\n"},
         {}},
        {"shop order",
         [](TOrderInfo& o, TShop&) { o.orderType = QStringLiteral("SHOP"); },
         {"010-1234-5678\n" + K("[매장] ") + "12:30:00" + K(" 도착 예정") + '\n' + K("[결제완료]")},
         {K("[배달 요청 내용]"), K("총 주문 금액"), K("배달비"), K("[배달주소]")}},
        {"takeout order",
         [](TOrderInfo& o, TShop&) { o.orderType = QStringLiteral("TAKEOUT"); },
         {K("[테이크아웃] ") + "12:30:00" + K(" 수령 예정") + '\n'},
         {K("[배달 요청 내용]"), K("총 주문 금액")}},
        {"type differing only in case",
         [](TOrderInfo& o, TShop&) { o.orderType = QStringLiteral("Delivery"); },
         {"010-1234-5678\n" + K("[결제완료] ")},
         {K("[배달주소]"), K("[배달 요청 내용]"), K("총 주문 금액"), K("배달비"), K("[매장] ")}},
        {"empty type",
         [](TOrderInfo& o, TShop&) { o.orderType.clear(); },
         {"010-1234-5678\n" + K("[결제완료] ")},
         {K("[배달주소]"), K("총 주문 금액")}},
        {"time without a space",
         [](TOrderInfo& o, TShop&) {
             // Needs both edits: only a visit order prints the time, and a time without a space
             // gives an empty TimePart(), which leaves a gap of one space before the words.
             o.orderType = QStringLiteral("SHOP");
             o.visitAt = QStringLiteral("12:30");
         },
         {K("[매장] ") + K(" 도착 예정") + '\n'},
         {"12:30"}},
        {"unpaid",
         [](TOrderInfo& o, TShop&) { o.payStatus.clear(); },
         {K("[결제미완료] ") + "PG\n"},
         {K("[결제완료]")}},
        {"paid only with a capital S",
         [](TOrderInfo& o, TShop&) { o.payStatus = QStringLiteral("s"); },
         {K("[결제미완료] ") + "PG\n"},
         {}},
        {"app coupon with a long name",
         [](TOrderInfo& o, TShop&) {
             // The name breaks after 12 characters, and the mark in front of it is not counted.
             // The rest goes below the amount. Unlike an item name, a short coupon name is not
             // filled up with spaces.
             o.CouponType = QStringLiteral("APP");
             o.CouponName = QStringLiteral("0123456789ABC");
         },
         {RESET_RULE + LARGE + TAB1 + K("앱 자체 쿠폰 할인 금액") + '\n' + K("└") +
          "0123456789AB\t    -1,500\nC\n" + RESET_RULE},
         {K("상점 자체")}},
        {"empty coupon type is the app's",
         [](TOrderInfo& o, TShop&) { o.CouponType.clear(); },
         {K("앱 자체 쿠폰 할인 금액")},
         {}},
        {"empty coupon name",
         [](TOrderInfo& o, TShop&) { o.CouponName.clear(); },
         {K("배달비") + "\t     3,000\n" + RESET_RULE + LARGE + TAB1 + K("합계")},
         {K("쿠폰"), "-1,500"}},
        {"unknown payment letter",
         [](TOrderInfo& o, TShop&) { o.payMethod = QStringLiteral("X"); },
         {"2024-01-02 12:00:00\n" + dashLine + K("[상호]")},
         {K("결제방법")}},
        {"empty payment letter",
         [](TOrderInfo& o, TShop&) { o.payMethod.clear(); },
         {"2024-01-02 12:00:00\n" + dashLine},
         {K("결제방법")}},
        {"lower-case payment letter",
         [](TOrderInfo& o, TShop&) { o.payMethod = QStringLiteral("c"); },
         {},
         {K("결제방법")}},
        {"notice and origin",
         [](TOrderInfo&, TShop& s) {
             // Both sections are parted by plain rules without a reset, as they are printed in
             // normal size already.
             s.deliveryMessage = QStringLiteral("notice");
             s.useOrigin = true;
             s.origin = QStringLiteral("rice");
         },
         {dashLine + "notice\n" + dashLine + K("[원산지] ") + "rice\n" + dashLine + K("[상호] ")},
         {}},
        {"origin off although it has text",
         [](TOrderInfo&, TShop& s) { s.origin = QStringLiteral("rice"); },
         {},
         {K("[원산지]"), "rice"}},
        {"origin on and empty",
         [](TOrderInfo&, TShop& s) { s.useOrigin = true; },
         {K("[원산지] ") + '\n' + dashLine + K("[상호]")},
         {}},
        {"amounts in the billions and a count of one thousand",
         [](TOrderInfo& o, TShop&) {
             // Close to the qint32 limit of 2,147,483,647. Values wider than their columns must be
             // printed whole and push the line out.
             o.totalPrice = 2000000000;
             o.item = {{QStringLiteral("A"), 1500000000, 1000, false}};
         },
         {"A" + sp(11) + "\t1000\t1,500,000,000\n", K("합계") + "\t2,000,000,000\n"},
         {}},
        {"Thai letter in a comment",
         [](TOrderInfo& o, TShop&) { o.commentShop = QStringLiteral("no ก please"); },
         {K("[매장 요청 내용]") + "\nno ? please\n"},
         {}},
    };
    for (const ReceiptCase& c : cases) {
        TOrderInfo o = baseOrder();
        TShop s = baseShop();
        c.edit(o, s);
        const QByteArray r = MakeOrderReceipt(o, s);
        // Messages show hex, because CP949 bytes would not be readable in the test log.
        for (const QByteArray& p : c.present)
            EXPECT_TRUE(r.contains(p)) << c.name << ": missing " << p.toHex().constData();
        for (const QByteArray& a : c.absent)
            EXPECT_FALSE(r.contains(a)) << c.name << ": unexpected " << a.toHex().constData();
        // Checked for each case, so no edit may lose the line feeds or the cut.
        EXPECT_TRUE(r.endsWith(END)) << c.name;
        EXPECT_FALSE(r.contains('\r')) << c.name;
    }
}

TEST(Receipt, PaymentMethods) {
    const struct {
        const char* letter;
        const char* name;
    } methods[] = {{"C", "카드"},   {"V", "실시간이체"}, {"B", "가상계좌"}, {"S", "에스크로"},
                   {"H", "휴대폰"}, {"G", "상품권"},     {"M", "현금"}};
    for (const auto& m : methods) {
        TOrderInfo o = baseOrder();
        o.payMethod = QLatin1String(m.letter);
        // The run starts at the end of the order time and ends with the rule, so the method's line
        // must stand whole between them.
        EXPECT_TRUE(MakeOrderReceipt(o, baseShop())
                        .contains("12:00:00\n" + K("결제방법") + sp(16) + K(m.name) + '\n' + RULE))
            << m.letter;
    }
}

TEST(Receipt, TabStopCommandsAndEnd) {
    const struct {
        const char* type;
        bool coupon;
        // How often TAB1 is sent: once for the total, once more for a coupon and once more for the
        // goods and delivery amounts of a DELIVERY order. A delivery with a coupon makes 3, a SHOP
        // order without one makes 1.
        int oneStop;
    } cases[] = {
        {"DELIVERY", true, 3}, {"DELIVERY", false, 2}, {"SHOP", true, 2}, {"SHOP", false, 1}};
    for (const auto& c : cases) {
        TOrderInfo o = baseOrder();
        o.orderType = QLatin1String(c.type);
        if (!c.coupon)
            o.CouponName.clear();
        const QByteArray r = MakeOrderReceipt(o, baseShop());
        // The item section is the one place with two stops. TAB1 is not part of TABS2, as the byte
        // 0x1a stands between, so the two counts do not mix.
        EXPECT_EQ(count(r, TABS2), 1) << c.type << c.coupon;
        EXPECT_EQ(count(r, TAB1), c.oneStop) << c.type << c.coupon;
        EXPECT_TRUE(r.endsWith(QByteArray(5, '\n') + "\x1bi")) << c.type;
        // The cut takes 2 bytes and the line feeds 5, so the byte at size - 8 is the last one
        // before them.
        EXPECT_NE(r.at(r.size() - 8), '\n') << c.type; // exactly five
    }
}

TEST(Receipt, PlainTextLines) {
    TOrderInfo o = baseOrder();
    o.payMethod = QStringLiteral("V");
    TShop s = baseShop();
    s.useOrigin = true;
    s.origin = QStringLiteral("rice");
    const QString rule(42, QLatin1Char('-'));
    const QStringList expected = {
        QStringLiteral("브리반타 - Aff"),
        QStringLiteral("[주문번호] 0007"),
        QStringLiteral("[연락처] 010-1234-5678"),
        QStringLiteral("[배달주소] S1 S2"),
        QStringLiteral("[결제완료] PG"),
        rule,
        QStringLiteral("[매장 요청 내용]cs"),
        QStringLiteral("[배달 요청 내용]cp"),
        rule,
        QStringLiteral("       메뉴               수량      금액"),
        rule,
        QStringLiteral("떡볶이\t  2\t     9,000"),
        QStringLiteral("└치즈 추가\t   \t     1,000"),
        QStringLiteral("ABCDEFGHIJKL\t  1\t       500"),
        QStringLiteral("MNO"),
        rule,
        QStringLiteral("총 주문 금액\t    10,500"),
        QStringLiteral("배달비\t     3,000"),
        rule,
        QStringLiteral("상점 자체 쿠폰 할인 금액"),
        QStringLiteral("└C1\t    -1,500"),
        rule,
        QStringLiteral("합계\t    12,000"),
        rule,
        QStringLiteral("주문일시      2024-01-02 12:00:00"),
        QStringLiteral("결제방법      실시간이체"),
        rule,
        QStringLiteral("[원산지] rice"),
        rule,
        QStringLiteral("[상호] Shop"),
        QStringLiteral("[사업자번호] 123-45 대표자: Kim"),
        QStringLiteral("[주소] A1 A2"),
        QStringLiteral("[전화번호] 02-1"),
    };
    EXPECT_EQ(OrderReceiptLines(o, s), expected);

    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
    LogOrderReceipt(o, s);
    const QStringList logged = TDebugWindow::Lines();
    ASSERT_EQ(logged.size(), expected.size());
    // The trace has every line but the customer's phone number.
    for (qsizetype i = 0; i < logged.size(); ++i)
        EXPECT_EQ(logged[i].mid(9), i == 2 ? QStringLiteral("[연락처] ****") : expected[i])
            << i; // after "hh:mm:ss "
    TDebugWindow::Reset();
}

// A service that sends too much cannot empty the paper roll: each field is cut, the receipt is
// bounded and still ends with the feed and the cut, and the error log names the order once.
TEST(Receipt, OversizedOrdersAreCutToFitWithOneLogLine) {
    const QString logDir = QDir::tempPath() + "/receipt-bound-log/";
    QDir(logDir).removeRecursively();
    TErrorManager::Reset();
    TErrorManager::UseErrorManager();
    TErrorManager::SetPath(logDir);
    const auto reset = qScopeGuard([] { TErrorManager::Reset(); });
    const auto logged = [&] {
        QString all;
        for (const QString& f : QDir(logDir).entryList({"*.log"}))
            all += QString::fromUtf8(TestUtil::readFile(logDir + f));
        return all;
    };

    TOrderInfo comment = baseOrder();
    comment.no = "0101";
    comment.commentShop = QString(500, QChar(u'가')) + QString(1 << 20, QLatin1Char('x'));
    TOrderInfo items = baseOrder();
    items.no = "0102";
    items.item = QList<TItemList>(4000, TItemList{QString(400, QLatin1Char('y')), 100, 1, false});
    struct Case {
        const char* name;
        TOrderInfo order;
        bool receiptCut;
    } cases[] = {{"a comment of a million characters", comment, false},
                 {"four thousand long item names", items, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray r = MakeOrderReceipt(c.order, baseShop());
        EXPECT_LE(r.size(), kMaxReceiptBytes);
        EXPECT_TRUE(r.endsWith(END));
        EXPECT_EQ(r.contains(K("(주문서가 너무 길어 이하 생략)")), c.receiptCut);
        // Another copy of the same order adds no line.
        MakeOrderReceipt(c.order, baseShop());
        EXPECT_EQ(logged().count("MakeOrderReceipt : order " + c.order.no + " cut"), 1)
            << logged().toStdString();
    }
    // The comment keeps its first 500 characters and nothing after them.
    const QByteArray r = MakeOrderReceipt(comment, baseShop());
    EXPECT_TRUE(r.contains(K("[매장 요청 내용]") + "\n" +
                           Cp949::Encode(QString(500, QChar(u'가'))) + "\n"));
    EXPECT_FALSE(r.contains('x'));
    // An ordinary order is left whole and logs nothing.
    EXPECT_EQ(MakeOrderReceipt(baseOrder(), baseShop()).size() < 2048, true);
    EXPECT_FALSE(logged().contains("order " + baseOrder().no));
}

TEST(PrinterKind, NameRule) {
    // The rule goes by the form of the name and minds the case: COM3 is serial, com3 is a spooler
    // name. LPT counts from 1 and the device files from 0, so LPT1 is /dev/lp0. An LPT name
    // without a usable number stays a device but has an empty path. A name starting with a slash
    // is a device, unless it is a tty or an entry below /dev/pts/.
    const struct {
        const char* name;
        TPrinterKind kind;
        const char* device;
    } cases[] = {
        {"COM3", TPrinterKind::Serial, "COM3"},
        {"ttyUSB0", TPrinterKind::Serial, "ttyUSB0"},
        {"/dev/ttyS0", TPrinterKind::Serial, "/dev/ttyS0"},
        {"/dev/pts/4", TPrinterKind::Serial, "/dev/pts/4"},
        {"com3", TPrinterKind::Spooler, "com3"},
        {"LPT1", TPrinterKind::Device, "/dev/lp0"},
        {"LPT3", TPrinterKind::Device, "/dev/lp2"},
        {"LPT0", TPrinterKind::Device, ""},
        {"LPTX", TPrinterKind::Device, ""},
        {"LPT1/../x", TPrinterKind::Device, ""},
        {"lpt1", TPrinterKind::Spooler, "lpt1"},
        {"/dev/usb/lp0", TPrinterKind::Device, "/dev/usb/lp0"},
        {"/tmp/receipt.bin", TPrinterKind::Device, "/tmp/receipt.bin"},
        {"/dev/pts", TPrinterKind::Device, "/dev/pts"},
        {"", TPrinterKind::Spooler, ""},
        {"Receipt_Printer", TPrinterKind::Spooler, "Receipt_Printer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrinterKind(QLatin1String(c.name)), c.kind) << c.name;
        // The path is checked for the other kinds too, where the name comes back unchanged.
        EXPECT_EQ(PrinterDevicePath(QLatin1String(c.name)), QLatin1String(c.device)) << c.name;
    }
}

TEST(ReceiptText, ControlCharactersFollowTheRule) {
    // CR LF becomes one LF and a CR on its own also becomes LF, so CR CR LF gives two. TAB turns
    // into a space and other control characters are dropped, while the printable letters of a
    // command stay as text: ESC p leaves "p". Inputs with a NUL are built with a length, or they
    // would end there.
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"CR LF", QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {"lone CR", QStringLiteral("a\rb\r"), QStringLiteral("a\nb\n")},
        {"CR CR LF", QStringLiteral("a\r\r\nb"), QStringLiteral("a\n\nb")},
        {"LF kept", QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {"TAB", QStringLiteral("a\tb"), QStringLiteral("a b")},
        {"ESC p drawer kick", QString::fromLatin1("open\x1bp\x00\x19x", 9),
         QStringLiteral("openpx")},
        {"GS V cut",
         QString::fromLatin1("\x1dV\x01"
                             "cut",
                             6),
         QStringLiteral("Vcut")},
        {"DEL and NUL", QString::fromLatin1("a\x7f\x00z", 4), QStringLiteral("az")},
        {"Korean untouched", QStringLiteral("맵지 않게 ①"), QStringLiteral("맵지 않게 ①")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanReceiptText(c.in), c.out) << c.name;
}

// The same order twice, once with printer commands hidden in its texts and once as it should look
// after cleaning; both must give the same output in each form.
TEST(ReceiptText, OrderAndShopTextCannotDriveThePrinter) {
    const QString esc = QString(QChar(0x1b));
    const QString gs = QString(QChar(0x1d));
    TOrderInfo dirty = baseOrder();
    // ESC, NUL and 0x19 have to vanish and CR LF has to become LF. The character 0xfa is no
    // control character, so the clean order keeps it.
    dirty.commentShop = QStringLiteral("문 앞") + esc + QStringLiteral("p") + QChar(0) +
                        QChar(0x19) + QChar(0xfa) + QStringLiteral("\r\n벨");
    // GS and the byte 1 go, "V" stays, and the tab becomes a space. A tab left in would jump to a
    // stop of the layout.
    dirty.commentShip = gs + QStringLiteral("V") + QChar(1) + QStringLiteral("빨리\t와요");
    dirty.item[0].name = QStringLiteral("떡볶이") + esc + QStringLiteral("@") + gs +
                         QStringLiteral("!") + QChar(0x11);
    dirty.CouponName = QStringLiteral("C1") + esc + QStringLiteral("i");
    TShop dirtyShop = baseShop();
    dirtyShop.deliveryMessage = esc + QStringLiteral("@리뷰");
    // DEL is dropped without a trace, so the clean shop keeps the base name.
    dirtyShop.affiliate = QStringLiteral("Aff") + QChar(0x7f);

    // Written out by hand and not made with CleanReceiptText(), so an error in that function
    // cannot hide on both sides.
    TOrderInfo clean = baseOrder();
    clean.commentShop = QStringLiteral("문 앞p") + QChar(0xfa) + QStringLiteral("\n벨");
    clean.commentShip = QStringLiteral("V빨리 와요");
    clean.item[0].name = QStringLiteral("떡볶이@!");
    clean.CouponName = QStringLiteral("C1i");
    TShop cleanShop = baseShop();
    cleanShop.deliveryMessage = QStringLiteral("@리뷰");

    const QByteArray receipt = MakeOrderReceipt(dirty, dirtyShop);
    // Compares whole receipts, so a text field that skipped the cleaning would show at once.
    EXPECT_EQ(receipt, MakeOrderReceipt(clean, cleanShop));
    // Only the layout's own commands: as many ESC and GS bytes as a receipt of plain text.
    const QByteArray plain = MakeOrderReceipt(baseOrder(), baseShop());
    EXPECT_EQ(count(receipt, "\x1b"), count(plain, "\x1b"));
    EXPECT_EQ(count(receipt, "\x1d"), count(plain, "\x1d"));
    // The test receipt and the two plain-text forms have to follow the same rule as the order
    // receipt.
    EXPECT_EQ(MakeTestReceipt(dirtyShop), MakeTestReceipt(cleanShop));
    EXPECT_EQ(OrderReceiptLines(dirty, dirtyShop), OrderReceiptLines(clean, cleanShop));
    EXPECT_EQ(TestReceiptLines(dirtyShop), TestReceiptLines(cleanShop));
}
