#include "print/ReceiptLayout.h"

#include "platform/Cp949.h"
#include "print/ReceiptText.h"
#include "support/ErrorManager.h"
#include "support/PhoneMask.h"
#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"

#include <QMutex>
#include <QMutexLocker>

#include <exception>

namespace {
// ESC/POS sequences.
const QString ESC_INIT = QStringLiteral("\x1b@");
const QString GS_DOUBLE_HEIGHT = QStringLiteral("\x1d!\x01");
// The literal is split because a hex escape takes in the hex digits that follow it: unsplit, the E
// would become part of the number. The same holds for the a and D below.
const QString ESC_BOLD = QStringLiteral("\x1b"
                                        "E\x01");
const QString ESC_CENTER = QStringLiteral("\x1b"
                                          "a\x01");
// The explicit length keeps the closing zero byte, at which a plain C string would end.
const QString ESC_LEFT = QString::fromLatin1("\x1b"
                                             "a\x00",
                                             3);
// Sets tab stops at columns 26 and 30, counted from 0; the zero byte ends the list. A name of 12
// Hangul characters fills 24 columns, so the count takes 26 to 28 and the amount 30 to 39, inside
// the 42-character rule.
const QString ESC_TABS_26_30 = QString::fromLatin1("\x1b"
                                                   "D\x1a\x1e\x00",
                                                   5);
const QString ESC_TAB_30 = QString::fromLatin1("\x1b"
                                               "D\x1e\x00",
                                               4);
const QString ESC_CUT = QStringLiteral("\x1bi");
const QChar HT = QLatin1Char('\t');
const QChar LF = QLatin1Char('\n');

// These strings are built in the order they stand here, so each must stay below the ones it uses.
const QString RULE_TEXT = QString(42, QLatin1Char('-'));
const QString RULE = RULE_TEXT + LF;
// ESC @ clears type size, bold, alignment and tab stops, so whatever follows a reset has to set
// them again.
const QString RESET_RULE = ESC_INIT + RULE;
const QString LARGE = ESC_INIT + GS_DOUBLE_HEIGHT + ESC_BOLD;
const QString LARGE_ONE_STOP = LARGE + ESC_TAB_30;

const QString ITEM_HEADER = QStringLiteral("       메뉴               수량      금액");

constexpr int kNamePiece = 12;

QString title(const TShop& shop) {
    return QStringLiteral("브리반타 - ") + shop.affiliate;
}

// The order-type line, or empty text for a type that has none.
QString orderTypeLine(const TOrderInfo& order) {
    if (order.orderType == QLatin1String("SHOP"))
        return QStringLiteral("[매장] ") + TimePart(order.visitAt) + QStringLiteral(" 도착 예정");
    if (order.orderType == QLatin1String("TAKEOUT"))
        return QStringLiteral("[테이크아웃] ") + TimePart(order.visitAt) +
               QStringLiteral(" 수령 예정");
    if (order.orderType == QLatin1String("DELIVERY"))
        return QStringLiteral("[배달주소] ") + order.shipAddr1 + QLatin1Char(' ') + order.shipAddr2;
    return {};
}

bool isDelivery(const TOrderInfo& order) {
    return order.orderType == QLatin1String("DELIVERY");
}

// Only the status S counts as paid; another value, or none, prints as not paid.
QString payLine(const TOrderInfo& order) {
    return (order.payStatus == QLatin1String("S") ? QStringLiteral("[결제완료] ")
                                                  : QStringLiteral("[결제미완료] ")) +
           order.payPgName;
}

// Gives empty text for an unknown letter, and both receipt forms then leave the payment method
// line out. The match is exact, so a lower-case c finds nothing.
QString payMethodName(const QString& letter) {
    static const struct {
        const char* letter;
        const char* name;
    } methods[] = {{"C", "카드"},   {"V", "실시간이체"}, {"B", "가상계좌"}, {"S", "에스크로"},
                   {"H", "휴대폰"}, {"G", "상품권"},     {"M", "현금"}};
    for (const auto& m : methods)
        if (letter == QLatin1String(m.letter))
            return QString::fromUtf8(m.name);
    return {};
}

// A coupon type other than SHOP, an empty one included, is shown as the app's own coupon.
QString couponHeader(const TOrderInfo& order) {
    return order.CouponType == QLatin1String("SHOP") ? QStringLiteral("상점 자체 쿠폰 할인 금액")
                                                     : QStringLiteral("앱 자체 쿠폰 할인 금액");
}

// The lines of one order entry; the first piece is filled to 12 characters on the receipt.
// A failure inside one entry keeps the lines made so far.
void appendItem(QStringList& lines, const TItemList& item, bool fill) {
    try {
        const QStringList pieces = Velbrook_Lib::SplitByLength(item.name, kNamePiece);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // Only the first piece carries count and amount. A name split into three pieces gives
            // three lines, the last two with text alone.
            if (i == 0)
                lines << (fill ? Velbrook_Lib::PadRight(pieces[0], kNamePiece) : pieces[0]) + HT +
                             CountColumn(item.cnt) + HT + PriceColumn(item.price);
            else
                lines << pieces[i];
        }
    } catch (const std::exception&) {
    }
}

QStringList itemLines(const TOrderInfo& order, bool fill) {
    QStringList lines;
    for (const TItemList& item : order.item)
        appendItem(lines, item, fill);
    return lines;
}

// Either sign is enough: the flag without a name, or a name without the flag.
bool showsCoupon(const TOrderInfo& order) {
    return order.hasCoupon || !order.CouponName.isEmpty();
}

QStringList couponLines(const TOrderInfo& order) {
    QStringList lines;
    QStringList pieces = Velbrook_Lib::SplitByLength(order.CouponName, kNamePiece);
    // A coupon without a name still shows its discount.
    if (pieces.isEmpty())
        pieces << QString();
    // The discount stands beside the first piece of the name and is printed as the order gives it;
    // no minus sign is added.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        lines << (i == 0 ? QStringLiteral("└") + pieces[0] + HT + PriceColumn(order.priceDiscount)
                         : pieces[i]);
    return lines;
}

QStringList shopBlock(const TShop& shop) {
    return {QStringLiteral("[상호] ") + shop.shopName,
            QStringLiteral("[사업자번호] ") + shop.biznum + QStringLiteral(" 대표자: ") +
                shop.ownerName,
            QStringLiteral("[주소] ") + shop.addr1 + QLatin1Char(' ') + shop.addr2,
            QStringLiteral("[전화번호] ") + shop.tel};
}

// The shop block as printed, ending with the feed and the cut.
QString shopBlockText(const TShop& shop) {
    const QStringList lines = shopBlock(shop);
    QString s;
    // The last line is added outside the loop because the first of the five line feeds ends it,
    // and the other four move the paper on before the cut.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        s += lines[i] + LF;
    return s + lines.last() + QString(5, LF) + ESC_CUT;
}

QString lines(const QStringList& l) {
    QString s;
    for (const QString& line : l)
        s += line + LF;
    return s;
}
} // namespace

QString PriceColumn(qint32 value) {
    // Widened to 64 bits first, because the lowest qint32 has no positive counterpart in 32 bits.
    const QString digits = QString::number(qAbs(static_cast<qint64>(value)));
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits left is a multiple of three: 12500 has five
        // digits, so at i = 2 three are left and the result is 12,500.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits[i];
    }
    if (value < 0)
        grouped.prepend(QLatin1Char('-'));
    // Fills up to ten characters but does not cut: -1,234,567 fits exactly, and a longer amount
    // makes the column wider.
    return grouped.rightJustified(10, QLatin1Char(' '));
}

QString CountColumn(qint32 count) {
    if (count == 0)
        return QStringLiteral("   ");
    return QString::number(count).rightJustified(3, QLatin1Char(' '));
}

QString TimePart(const QString& text) {
    return Velbrook_Lib::GetToken(QStringLiteral(" "), text, 1);
}

namespace {
const QString CUT_NOTE = QStringLiteral("(주문서가 너무 길어 이하 생략)");

// The receipt's first kMaxReceiptBytes, ended at a line and closed with the note, the feed and
// the cut. A line feed is never the second byte of a CP949 character.
QByteArray boundReceipt(const QByteArray& bytes) {
    const QByteArray tail = Cp949::Encode(LF + CUT_NOTE + QString(5, LF) + ESC_CUT);
    const qsizetype room = kMaxReceiptBytes - tail.size();
    const qsizetype end = bytes.lastIndexOf('\n', room - 1);
    return bytes.left(end < 0 ? 0 : end) + tail;
}

// One error-log line per order, however many copies are made of it.
void noteBounded(const QString& no, int fieldsCut, bool receiptCut) {
    static QMutex mutex;
    static QString lastNoted;
    {
        QMutexLocker lock(&mutex);
        if (lastNoted == no)
            return;
        lastNoted = no;
    }
    TErrorManager::LogAndTrace(
        QStringLiteral("MakeOrderReceipt : order %1 cut to fit the paper (%2 fields over %3 "
                       "characters%4)")
            .arg(no)
            .arg(fieldsCut)
            .arg(kMaxFieldChars)
            .arg(receiptCut ? QStringLiteral(", the receipt over %1 bytes").arg(kMaxReceiptBytes)
                            : QString()));
}
} // namespace

QByteArray MakeOrderReceipt(TOrderInfo order, TShop shop) {
    CleanReceiptText(order);
    CleanReceiptText(shop);
    const int fieldsCut = BoundReceiptFields(order) + BoundReceiptFields(shop);
    QString r;
    r.reserve(1024);
    r += ESC_INIT + GS_DOUBLE_HEIGHT + ESC_BOLD + ESC_CENTER + title(shop) + LF;
    r += ESC_LEFT + QStringLiteral("[주문번호] ") + order.no + LF;
    r += QStringLiteral("[연락처] ") + order.memberPhone + LF;
    const QString typeLine = orderTypeLine(order);
    if (!typeLine.isEmpty())
        r += typeLine + LF;
    r += payLine(order) + LF;
    r += RESET_RULE;
    r += LARGE + QStringLiteral("[매장 요청 내용]") + LF + order.commentShop + LF;
    if (isDelivery(order))
        r += QStringLiteral("[배달 요청 내용]") + LF + order.commentShip + LF;
    r += RESET_RULE + ITEM_HEADER + LF + RULE + ESC_TABS_26_30;
    r += lines(itemLines(order, true));
    if (isDelivery(order)) {
        r += RESET_RULE + LARGE_ONE_STOP;
        r += QStringLiteral("총 주문 금액") + HT + PriceColumn(order.priceGoods) + LF;
        r += QStringLiteral("배달비") + HT + PriceColumn(order.priceShip) + LF;
    }
    if (showsCoupon(order)) {
        r += RESET_RULE + LARGE_ONE_STOP + couponHeader(order) + LF;
        r += lines(couponLines(order));
    }
    r += RESET_RULE + LARGE_ONE_STOP + QStringLiteral("합계") + HT + PriceColumn(order.totalPrice) +
         LF;
    r += RESET_RULE;
    r += QStringLiteral("주문일시") + QString(16, QLatin1Char(' ')) + order.payAt + LF;
    const QString method = payMethodName(order.payMethod);
    if (!method.isEmpty())
        r += QStringLiteral("결제방법") + QString(16, QLatin1Char(' ')) + method + LF;
    r += RULE;
    if (!shop.deliveryMessage.isEmpty())
        r += shop.deliveryMessage + LF + RULE;
    if (shop.useOrigin)
        r += QStringLiteral("[원산지] ") + shop.origin + LF + RULE;
    r += shopBlockText(shop);
    QByteArray bytes = Cp949::Encode(r);
    const bool receiptCut = bytes.size() > kMaxReceiptBytes;
    if (receiptCut)
        bytes = boundReceipt(bytes);
    if (fieldsCut > 0 || receiptCut)
        noteBounded(order.no, fieldsCut, receiptCut);
    return bytes;
}

QByteArray MakeTestReceipt(TShop shop) {
    CleanReceiptText(shop);
    BoundReceiptFields(shop);
    const QString r = ESC_INIT + GS_DOUBLE_HEIGHT + ESC_BOLD + ESC_CENTER + title(shop) + LF +
                      RESET_RULE + shopBlockText(shop);
    return Cp949::Encode(r);
}

QStringList OrderReceiptLines(TOrderInfo order, TShop shop) {
    CleanReceiptText(order);
    CleanReceiptText(shop);
    BoundReceiptFields(order);
    BoundReceiptFields(shop);
    QStringList l;
    l << title(shop);
    l << QStringLiteral("[주문번호] ") + order.no;
    l << QStringLiteral("[연락처] ") + order.memberPhone;
    const QString typeLine = orderTypeLine(order);
    if (!typeLine.isEmpty())
        l << typeLine;
    l << payLine(order);
    l << RULE_TEXT;
    l << QStringLiteral("[매장 요청 내용]") + order.commentShop;
    if (isDelivery(order))
        l << QStringLiteral("[배달 요청 내용]") + order.commentShip;
    l << RULE_TEXT << ITEM_HEADER << RULE_TEXT;
    l << itemLines(order, false);
    if (isDelivery(order)) {
        l << RULE_TEXT;
        l << QStringLiteral("총 주문 금액") + HT + PriceColumn(order.priceGoods);
        l << QStringLiteral("배달비") + HT + PriceColumn(order.priceShip);
    }
    if (showsCoupon(order)) {
        l << RULE_TEXT << couponHeader(order);
        l << couponLines(order);
    }
    l << RULE_TEXT << QStringLiteral("합계") + HT + PriceColumn(order.totalPrice);
    l << RULE_TEXT;
    l << QStringLiteral("주문일시") + QString(6, QLatin1Char(' ')) + order.payAt;
    const QString method = payMethodName(order.payMethod);
    if (!method.isEmpty())
        l << QStringLiteral("결제방법") + QString(6, QLatin1Char(' ')) + method;
    l << RULE_TEXT;
    if (!shop.deliveryMessage.isEmpty())
        l << shop.deliveryMessage << RULE_TEXT;
    if (shop.useOrigin)
        l << QStringLiteral("[원산지] ") + shop.origin << RULE_TEXT;
    l << shopBlock(shop);
    return l;
}

QStringList TestReceiptLines(TShop shop) {
    CleanReceiptText(shop);
    return QStringList{title(shop), RULE_TEXT} + shopBlock(shop);
}

void LogOrderReceipt(TOrderInfo order, TShop shop) {
    for (const QString& line : OrderReceiptLines(order, shop))
        TDebugWindow::Add(MaskPhoneNumbers(line));
}
