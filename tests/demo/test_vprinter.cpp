// The virtual receipt printer: cutting the byte stream into receipts, the receipt's terminal
// text, its answers to the real-time status requests and the picture of each receipt.
#include "EscPos.h"
#include "PrinterStatus.h"
#include "ReceiptCutter.h"
#include "ReceiptPicture.h"
#include "StatusRequests.h"
#include "VirtualPrinter.h"
#include "common/ReceiptFixture.h"

#include "common/TestUtil.h"
#include "platform/Cp949.h"
#include "print/ReceiptLayout.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The size is given because many sequences hold NUL bytes, at which a plain C string would end.
QByteArray B(const char* bytes, qsizetype size) {
    return QByteArray(bytes, size);
}

// ESC i. The cutter leaves the cut at the end of the receipt it closes, so expected receipts
// include these two bytes.
const QByteArray CUT = B("\x1bi", 2);

// Everything the cutter gives for these pieces, and what stays pending.
QList<QByteArray> cutAll(const QList<QByteArray>& pieces, QByteArray* pending) {
    ReceiptCutter cutter;
    QList<QByteArray> receipts;
    for (const QByteArray& p : pieces) {
        // The cutter is emptied after each piece, since one piece can complete several receipts or
        // none.
        cutter.feed(p);
        QByteArray r;
        while (cutter.next(&r))
            receipts << r;
    }
    *pending = cutter.pending();
    return receipts;
}

// The hardest split: each command arrives in parts, so whoever reads the pieces has to remember
// where it was.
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
    // GS V with 0x42 takes one more parameter, so this receipt ends with the fourth byte of the
    // command, the NUL, and not with 0x42.
    const QByteArray gsCut = "paper" + B("\x1dV\x42\x00", 4);
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        QList<QByteArray> receipts;
        QByteArray pending;
    };
    // In "two and a half", first and tricky come out with their cuts and "rest" stays pending. The
    // last case lacks only the final i, so everything, the ESC before it included, has to stay
    // pending.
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
    // Feeds more than two receipts of the greatest size in pieces of 64 KiB. A receipt may exceed
    // the maximum by up to one piece, which is what the check in the loop allows.
    while (fed < 2 * ReceiptCutter::kMaxReceiptBytes + piece.size()) {
        cutter.feed(piece);
        fed += piece.size();
        while (cutter.next(&r)) {
            EXPECT_LE(r.size(), ReceiptCutter::kMaxReceiptBytes + piece.size());
            handed += r.size();
        }
    }
    // Nothing is lost or doubled: the bytes handed on and the bytes still pending add up to the
    // bytes fed.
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
    // The receipt and its plain lines are built from the same shop, so the commands in the receipt
    // have to vanish and the text has to come back line by line.
    EXPECT_EQ(EscPos::toText(MakeTestReceipt(shop)),
              TestReceiptLines(shop).join(QLatin1Char('\n')));
}

TEST(EscPosText, TabsGoToTheReceiptsStopsAndControlsAreLeftOut) {
    struct Case {
        const char* name;
        QByteArray receipt;
        QString text;
    };
    // ESC D, stops at 26 (0x1A) and 30 (0x1E), and the closing NUL. The literal is split after
    // \x1b because D is a hex digit and would be read as part of the escape; the same goes for a
    // and E elsewhere.
    const QByteArray tabs26_30 = B("\x1b"
                                   "D\x1a\x1e\x00",
                                   5);
    // First case: the three Korean letters take 6 columns, so the tab to 26 adds 20 spaces; "  2"
    // ends at column 29, the next tab adds one space to reach 30, and the text brings the other
    // one. Second case: "ab" ends at column 2, so the tab to 8 adds six spaces.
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

namespace {
// DLE EOT n for n = 1, 2 and 4 in a row; the answer is three bytes in the same order.
const QByteArray ASK_ALL = B("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);

// The notifier's side of the printer's line.
class Line {
public:
    // O_NONBLOCK lets read() poll without hanging when no answer comes; O_NOCTTY keeps the device
    // from becoming the controlling terminal of the test.
    explicit Line(const QString& device)
        : fd(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Line() {
        if (fd >= 0)
            ::close(fd);
    }
    bool ok() const { return fd >= 0; }
    bool write(const QByteArray& bytes) {
        // A write that is cut short counts as failed, as the rest is not sent later.
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // What the printer sends back within 5 s, stopping once size bytes are there.
    QByteArray read(qsizetype size) {
        QByteArray got;
        // When 5 s pass with too few bytes, those that came are still returned, so the caller's
        // comparison shows what is missing.
        TestUtil::waitFor(
            [&] {
                char buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
                return got.size() >= size;
            },
            5000);
        return got;
    }

private:
    int fd;
};

bool ink(const QImage& image, int x, int y) {
    // Picks one side for grey dots, such as those at soft glyph edges: below 128 is ink.
    return qGray(image.pixel(x, y)) < 128;
}

// The rows of ink between blank rows: each printed line (or cut line) of a picture.
struct Band {
    int top = 0, bottom = 0, left = 0, right = 0, dots = 0;
    // top and bottom are both part of the band, hence the + 1: rows 10 to 12 are 3 high. The same
    // holds for left and right.
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
};

// Goes down the picture once: a row without ink closes the open band and the next row with ink
// starts a new one. Printed lines therefore count separately only if at least one blank row lies
// between them, and a line with a blank row inside would count twice.
QList<Band> bands(const QImage& image) {
    QList<Band> found;
    bool open = false;
    for (int y = 0; y < image.height(); ++y) {
        int left = -1, right = -1, dots = 0;
        for (int x = 0; x < image.width(); ++x)
            if (ink(image, x, y)) {
                if (left < 0)
                    left = x;
                right = x;
                ++dots;
            }
        if (dots == 0) {
            open = false;
            continue;
        }
        if (!open) {
            // Starts with 0 dots because the count of this row is added below, as for the later
            // rows.
            found << Band{y, y, left, right, 0};
            open = true;
        }
        Band& b = found.last();
        b.bottom = y;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
        b.dots += dots;
    }
    return found;
}

// Separate runs of ink on the row.
int runs(const QImage& image, int y) {
    int n = 0;
    // A run is counted at its first dot, the one without ink to its left.
    for (int x = 0; x < image.width(); ++x)
        if (ink(image, x, y) && (x == 0 || !ink(image, x - 1, y)))
            ++n;
    return n;
}
} // namespace

TEST(PrinterStatus, AnswersTheStateTheKeysSet) {
    struct Case {
        const char* name;
        const char* keys;
        uchar printer, cause, paper;
        bool ready;
    };
    // The expected bytes are 0x12 with flags added. Paper end gives 0x12 | 0x08 = 0x1A, 0x12 |
    // 0x20 = 0x32 and 0x12 | 0x0C | 0x60 = 0x7E. Pressing a key again takes its state back, and
    // upper and lower case work alike.
    const Case cases[] = {
        {"ready", "", 0x12, 0x12, 0x12, true},
        {"paper end: offline, stopped by paper end, both paper sensors", "p", 0x1a, 0x32, 0x7e,
         false},
        {"cover open: offline", "c", 0x1a, 0x16, 0x12, false},
        {"paper near its end: still online", "n", 0x12, 0x12, 0x1e, true},
        {"offline alone", "o", 0x1a, 0x12, 0x12, false},
        {"paper back", "pp", 0x12, 0x12, 0x12, true},
        {"cover open and paper end, upper-case keys", "CP", 0x1a, 0x36, 0x7e, false},
        {"other keys change nothing", "xq \n", 0x12, 0x12, 0x12, true},
    };
    for (const Case& c : cases) {
        const QString dir = TestUtil::makeTempDir(QStringLiteral("status"));
        VirtualPrinter printer(dir);
        QString error;
        ASSERT_TRUE(printer.open(&error)) << error.toStdString();
        // The keys are pressed before anything is asked, so all three answers describe the final
        // state.
        for (const char* k = c.keys; *k; ++k)
            printer.press(*k);
        Line line(printer.device());
        ASSERT_TRUE(line.ok());
        ASSERT_TRUE(line.write(ASK_ALL));
        const QByteArray got = line.read(3);
        EXPECT_EQ(got, B(reinterpret_cast<const char*>(&c.printer), 1) +
                           B(reinterpret_cast<const char*>(&c.cause), 1) +
                           B(reinterpret_cast<const char*>(&c.paper), 1))
            << c.name;
        // The bits under the mask 0x93 must not depend on the state: 0x7E & 0x93 is 0x12, just as
        // for the ready byte.
        for (const char b : got)
            EXPECT_EQ(uchar(b) & 0x93, 0x12) << c.name << ": fixed bits of " << int(uchar(b));
        // The same keys go to a PrinterStatus of its own, where ready() can be asked directly.
        PrinterStatus status;
        for (const char* k = c.keys; *k; ++k)
            status.press(*k);
        EXPECT_EQ(status.ready(), c.ready) << c.name;
    }
}

TEST(StatusRequests, AreTakenOutOfTheBytesInAnyPieces) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray printed;
        QList<int> requests;
    };
    // The values 1 to 4 count as requests, while 7 leaves all three bytes in the print. In the
    // last case the first DLE has no EOT after it and is printed, and the second one opens DLE EOT
    // 1.
    const Case cases[] = {
        {"three requests before a receipt", ASK_ALL + "ab\n", "ab\n", {1, 2, 4}},
        {"a request inside text", B("a\x10\x04\x03z", 5), "az", {3}},
        {"DLE without EOT is printed", B("a\x10q", 3), B("a\x10q", 3), {}},
        {"DLE EOT with an n the printer does not answer is printed",
         B("\x10\x04\x07", 3),
         B("\x10\x04\x07", 3),
         {}},
        {"a request after a lone DLE", B("\x10\x10\x04\x01", 4), B("\x10", 1), {1}},
    };
    for (const Case& c : cases) {
        for (const bool split : {false, true}) {
            StatusRequests r;
            QList<int> asked;
            QByteArray printed;
            for (const QByteArray& piece : split ? bytewise(c.bytes) : QList<QByteArray>{c.bytes})
                printed += r.take(piece, &asked);
            // take() may hold back a tail that could still become a request. Adding it at the end
            // accounts for all bytes, so both ways of splitting must give the same result.
            printed += r.pending();
            EXPECT_EQ(printed, c.printed) << c.name << (split ? ", byte by byte" : "");
            EXPECT_EQ(asked, c.requests) << c.name << (split ? ", byte by byte" : "");
        }
    }
}

TEST(VirtualPrinter, KeepsReceiptsWithoutTheRequestsAndLosesWhatComesWhileStopped) {
    const QString dir = TestUtil::makeTempDir(QStringLiteral("keep"));
    VirtualPrinter printer(dir);
    QString error;
    ASSERT_TRUE(printer.open(&error)) << error.toStdString();
    Line line(printer.device());
    ASSERT_TRUE(line.ok());
    const QByteArray receipt = MakeOrderReceipt(FixtureOrder(), FixtureShop());
    auto kept = [&](const QString& name) {
        return TestUtil::waitFor([&] { return QFile::exists(dir + QLatin1Char('/') + name); },
                                 5000);
    };

    // Stopped by paper end: the status says so, and the receipt sent anyway is lost.
    printer.press('p');
    ASSERT_TRUE(line.write(ASK_ALL));
    EXPECT_EQ(line.read(3), B("\x1a\x32\x7e", 3));
    ASSERT_TRUE(line.write(receipt));
    // The condition never holds, so this only lets events run for 300 ms, time in which a receipt
    // that was kept after all would show up.
    TestUtil::waitFor([] { return false; }, 300);
    EXPECT_EQ(printer.receipts(), 0);

    // Paper back: a receipt with requests in it, split between writes, is kept without them.
    printer.press('p');
    const qsizetype half = receipt.size() / 2;
    // The first write ends with a DLE and the second begins with EOT 2, so one request is cut in
    // two in the middle of the receipt. With the three of ASK_ALL that makes four answers, each
    // 0x12 now that paper is back.
    ASSERT_TRUE(line.write(ASK_ALL + receipt.left(half) + B("\x10", 1)));
    // The pause makes it likely that the printer reads the two writes separately.
    TestUtil::waitFor([] { return false; }, 100);
    ASSERT_TRUE(line.write(B("\x04\x02", 2) + receipt.mid(half)));
    EXPECT_EQ(line.read(4), B("\x12\x12\x12\x12", 4));
    // Only the picture is waited for; the .bin and .txt are read right after it, so they must be
    // complete by the time the .png exists.
    ASSERT_TRUE(kept(QStringLiteral("0001.png")));
    EXPECT_EQ(printer.receipts(), 1);
    // Equal byte for byte: neither the receipt sent during paper end nor any of the four requests
    // left a trace in it.
    EXPECT_EQ(TestUtil::readFile(dir + QStringLiteral("/0001.bin")), receipt);
    EXPECT_EQ(QString::fromUtf8(TestUtil::readFile(dir + QStringLiteral("/0001.txt"))),
              EscPos::toText(receipt) + QLatin1Char('\n'));
    const QImage picture(dir + QStringLiteral("/0001.png"));
    EXPECT_EQ(picture.width(), ReceiptPicture::kWidth);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/0002.bin")));
}

TEST(ReceiptPicture, FixtureReceiptAsPrinted) {
    const QByteArray receipt = MakeOrderReceipt(FixtureOrder(), FixtureShop());
    const QImage image = ReceiptPicture::render(receipt);
    ASSERT_EQ(image.width(), ReceiptPicture::kWidth);
    const QList<Band> lines = bands(image);
    // One band per printed line (rules and text alike) and the cut; the plain text has 42
    // columns of 12 dots.
    const QStringList text = EscPos::toText(receipt).split(QLatin1Char('\n'));
    // Blank lines leave no ink and so no band. The + 1 below is the cut, which has no line in the
    // text.
    const qsizetype printed = std::count_if(
        text.begin(), text.end(), [](const QString& l) { return !l.trimmed().isEmpty(); });
    EXPECT_EQ(lines.size(), printed + 1);
    qsizetype dots = 0;
    for (const Band& b : lines)
        dots += b.dots;
    // Ink has to cover between 2 % and 25 % of the picture, wide limits that still catch an almost
    // empty or a filled one.
    EXPECT_GT(dots, image.width() * image.height() / 50) << "too little ink";
    EXPECT_LT(dots, image.width() * image.height() / 4) << "too much ink";
    // The title is bold, double height and centred; the rule below the item header is 42
    // columns of plain text.
    const Band title = lines.first();
    // Left and right margin may differ by 12 dots, the width of one plain column.
    EXPECT_LE(std::abs(title.left - (image.width() - 1 - title.right)), 12);
    EXPECT_GT(title.height(), 30);
    // The index of the text line serves as index of the band, which holds only while no blank line
    // stands above the rule. The rule must also be a line of exactly 42 dashes to be found.
    const Band rule = lines.at(text.indexOf(QString(42, QLatin1Char('-'))));
    EXPECT_LT(rule.height(), 6);
    // 42 columns of 12 dots are 504 dots; one column of tolerance covers the gaps at the outer
    // dashes.
    EXPECT_NEAR(rule.width(), 42 * 12, 12);
    // The cut: a dashed line across the paper, the last thing on it.
    const Band cut = lines.last();
    // At least 30 separate runs on its top row make it a dashed line and not a solid one; the next
    // two checks make it reach almost from edge to edge.
    EXPECT_GE(runs(image, cut.top), 30);
    EXPECT_LT(cut.left, 12);
    EXPECT_GT(cut.right, image.width() - 24);
}

TEST(ReceiptPicture, PrintModesAsPrinted) {
    const QByteArray text = Cp949::Encode(QStringLiteral("AB가나 12\n"));
    struct Case {
        const char* name;
        QByteArray mode;
        double wider, taller; // against the plain line, within 15 %
        bool heavier;
        int align; // 0 left, 1 centre, 2 right
    };
    // GS ! doubles the height with 0x01, the width with 0x10 and both with 0x11, while ESC ! has
    // its own bits: 0x30 for both and 0x08 for bold. The ESC @ case sets size and bold and then
    // expects a plain line again.
    const Case cases[] = {
        {"GS ! double height", B("\x1d!\x01", 3), 1, 2, false, 0},
        {"GS ! double width", B("\x1d!\x10", 3), 2, 1, false, 0},
        {"GS ! double width and height", B("\x1d!\x11", 3), 2, 2, false, 0},
        {"ESC ! double width and height", B("\x1b!\x30", 3), 2, 2, false, 0},
        {"ESC E bold",
         B("\x1b"
           "E\x01",
           3),
         1, 1, true, 0},
        {"ESC ! bold", B("\x1b!\x08", 3), 1, 1, true, 0},
        {"ESC a centre",
         B("\x1b"
           "a\x01",
           3),
         1, 1, false, 1},
        {"ESC a right, as a digit",
         B("\x1b"
           "a2",
           3),
         1, 1, false, 2},
        {"ESC @ ends the modes",
         B("\x1d!\x11\x1b"
           "E\x01\x1b@",
           8),
         1, 1, false, 0},
    };
    for (const Case& c : cases) {
        // The same text is printed plain and then in the mode, so the first line is the measure
        // for the second and no glyph size has to be known here.
        const QImage image =
            ReceiptPicture::render(B("\x1b@", 2) + text + c.mode + text + B("\x1bi", 2));
        ASSERT_EQ(image.width(), ReceiptPicture::kWidth) << c.name;
        const QList<Band> l = bands(image);
        ASSERT_EQ(l.size(), 3) << c.name << ": the plain line, the line in the mode, the cut";
        const Band plain = l[0], moded = l[1];
        // The tolerance grows with the factor: 0.15 for an unchanged size, 0.3 for a doubled one,
        // which may thus measure 1.7 to 2.3 times the plain line.
        EXPECT_NEAR(double(moded.width()) / plain.width(), c.wider, 0.15 * c.wider) << c.name;
        EXPECT_NEAR(double(moded.height()) / plain.height(), c.taller, 0.15 * c.taller) << c.name;
        // Bold needs over 15 % more ink. A line of plain size and weight must match dot for dot,
        // so moving it to the centre or right may not change its glyphs. Doubled lines are judged
        // by their size alone.
        if (c.heavier) {
            EXPECT_GT(moded.dots, plain.dots * 1.15) << c.name;
        } else if (c.wider == 1 && c.taller == 1) {
            EXPECT_EQ(moded.dots, plain.dots) << c.name;
        }
        // Blank columns before the first and after the last dot, so the two can be compared
        // directly for centred text.
        const int leftMargin = moded.left, rightMargin = image.width() - 1 - moded.right;
        if (c.align == 0) {
            EXPECT_NEAR(leftMargin, plain.left, 2) << c.name;
        } else if (c.align == 1) {
            EXPECT_LE(std::abs(leftMargin - rightMargin), 12) << c.name;
        } else {
            EXPECT_LE(rightMargin, 12) << c.name;
        }
    }
}
