// The virtual receipt printer's reading of the byte stream: cutting it into receipts and the
// receipt's terminal text.
#include "EscPos.h"
#include "ReceiptCutter.h"

#include "platform/Cp949.h"
#include "print/ReceiptLayout.h"

#include <gtest/gtest.h>

namespace {
QByteArray B(const char* bytes, qsizetype size) {
    return QByteArray(bytes, size);
}

const QByteArray CUT = B("\x1bi", 2);

// Everything the cutter gives for these pieces, and what stays pending.
QList<QByteArray> cutAll(const QList<QByteArray>& pieces, QByteArray* pending) {
    ReceiptCutter cutter;
    QList<QByteArray> receipts;
    for (const QByteArray& p : pieces) {
        cutter.feed(p);
        QByteArray r;
        while (cutter.next(&r))
            receipts << r;
    }
    *pending = cutter.pending();
    return receipts;
}

QList<QByteArray> bytewise(const QByteArray& data) {
    QList<QByteArray> pieces;
    for (const char c : data)
        pieces << QByteArray(1, c);
    return pieces;
}
} // namespace

TEST(ReceiptCutter, Cases) {
    const QByteArray first = B("\x1b@", 2) + Cp949::Encode(QStringLiteral("첫 영수증\n")) + CUT;
    // Parameter bytes that look like a cut command are no cut: a tab stop at 105 ('i') and
    // bold on given as 'i'.
    const QByteArray tricky = B("\x1b"
                                "Di\x00",
                                4) +
                              B("\x1b"
                                "Ei",
                                3) +
                              "x\n" + CUT;
    const QByteArray gsCut = "paper" + B("\x1dV\x42\x00", 4);
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        QList<QByteArray> receipts;
        QByteArray pending;
    };
    const Case cases[] = {
        {"one piece", {first}, {first}, {}},
        {"two and a half in one piece", {first + tricky + "rest"}, {first, tricky}, "rest"},
        {"byte by byte", bytewise(first + tricky), {first, tricky}, {}},
        {"escape at the end of a piece", {"ab\x1b", "i"}, {"ab" + CUT}, {}},
        {"partial cut and GS V", {"a" + B("\x1bm", 2) + gsCut}, {"a" + B("\x1bm", 2), gsCut}, {}},
        {"no cut yet", {first.left(first.size() - 1)}, {}, first.left(first.size() - 1)},
    };
    for (const Case& c : cases) {
        QByteArray pending;
        EXPECT_EQ(cutAll(c.pieces, &pending), c.receipts) << c.name;
        EXPECT_EQ(pending, c.pending) << c.name;
    }
}

TEST(ReceiptCutter, EndlessStreamWithoutCutIsHandedOnInBoundedReceipts) {
    const QByteArray piece(64 * 1024, 'x');
    ReceiptCutter cutter;
    qsizetype handed = 0, fed = 0;
    QByteArray r;
    while (fed < 2 * ReceiptCutter::kMaxReceiptBytes + piece.size()) {
        cutter.feed(piece);
        fed += piece.size();
        while (cutter.next(&r)) {
            EXPECT_LE(r.size(), ReceiptCutter::kMaxReceiptBytes + piece.size());
            handed += r.size();
        }
    }
    EXPECT_EQ(handed + cutter.pending().size(), fed);
    EXPECT_GE(handed, 2 * ReceiptCutter::kMaxReceiptBytes);
}

TEST(EscPosText, TestReceiptReadsAsItsPlainLines) {
    TShop shop;
    shop.affiliate = QStringLiteral("강남 제휴점");
    shop.shopName = QStringLiteral("브리반타 치킨");
    shop.biznum = QStringLiteral("000-00-00001");
    shop.ownerName = QStringLiteral("김가상");
    shop.addr1 = QStringLiteral("서울특별시 강남구");
    shop.addr2 = QStringLiteral("1층");
    shop.tel = QStringLiteral("02-555-0101");
    EXPECT_EQ(EscPos::toText(MakeTestReceipt(shop)),
              TestReceiptLines(shop).join(QLatin1Char('\n')));
}

TEST(EscPosText, TabsGoToTheReceiptsStopsAndControlsAreLeftOut) {
    struct Case {
        const char* name;
        QByteArray receipt;
        QString text;
    };
    const QByteArray tabs26_30 = B("\x1b"
                                   "D\x1a\x1e\x00",
                                   5);
    const Case cases[] = {
        {"stops 26 and 30, double-byte text two columns wide",
         tabs26_30 + Cp949::Encode(QStringLiteral("떡볶이\t  2\t 9,000\n")) + CUT,
         QStringLiteral("떡볶이") + QString(20, ' ') + QStringLiteral("  2  9,000")},
        {"ESC @ brings back stops every 8 columns", tabs26_30 + B("\x1b@", 2) + "ab\tc\n" + CUT,
         QStringLiteral("ab      c")},
        {"modes, CR and trailing blank lines",
         B("\x1d!\x01\x1b"
           "E\x01",
           6) +
             "a \r\n\n\n\n" + CUT,
         QStringLiteral("a")},
        {"bytes that are no CP949 become ?", B("ok \xff\n", 5) + CUT, QStringLiteral("ok ?")},
        {"a sequence cut short at the end", "x\n" + B("\x1b", 1), QStringLiteral("x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscPos::toText(c.receipt), c.text) << c.name;
}
