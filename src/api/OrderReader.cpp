/*
 * Builds a TOrderInfo from the service's order JSON. ReadOrderAnswer takes a whole answer, checks
 * it for errors and passes the first order's node to OrderParse, which calls ReadOrderNode and
 * turns a reading failure into a result with errMsg set. ReadOrderNode itself lets AnswerReadError
 * through, so code calling it directly has to catch it.
 */
#include "api/AnswerReaders.h"
#include "api/JsonRead.h"
#include "api/fun.h"

#include "support/Velbrook_Lib.h"
#include "support/uDebugWin.h"

#include <QJsonArray>

using namespace JsonRead;

namespace {
// Guarantees a non-empty errMsg, so a failure stays recognisable even when the exception carried
// no text.
TOrderInfo failed(const QString& message) {
    TOrderInfo info;
    info.errMsg = message.isEmpty() ? QStringLiteral("unreadable answer") : message;
    return info;
}

QString dashWhenEmpty(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// Flattens the items into one list: each item's line is followed directly by the lines of its
// chosen options, so the order of the list is what ties an option to its item. An item without
// options still needs a "pickOptions" array, if only an empty one.
void readLines(const QJsonArray& items, QList<TItemList>& lines) {
    lines.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = Entry(items, i);
        const qint32 count = Int(item, QStringLiteral("count"));
        const QJsonObject goods = Object(item, QStringLiteral("goods"));
        TItemList line;
        line.name = PrintedText(goods, QStringLiteral("name"));
        // The line holds the price for the full count: 4500 at count 2 gives 9000.
        line.price = Multiply(Int(goods, QStringLiteral("price")), count, QStringLiteral("price"));
        line.cnt = count;
        line.isOtp = false;
        lines.append(line);

        const QJsonArray picks = Array(item, QStringLiteral("pickOptions"));
        for (qsizetype p = 0; p < picks.size(); ++p) {
            const QJsonArray options = Array(Entry(picks, p), QStringLiteral("items"));
            for (qsizetype o = 0; o < options.size(); ++o) {
                const QJsonObject option = Entry(options, o);
                TItemList optionLine;
                optionLine.name = QStringLiteral("└") + PrintedText(option, QStringLiteral("name"));
                // Options are multiplied by the item's count too, so an option of 500 on an item
                // ordered twice gives 1000.
                optionLine.price =
                    Multiply(Int(option, QStringLiteral("price")), count, QStringLiteral("price"));
                // The count stays on the item's line; option lines carry 0 and are marked by
                // isOtp.
                optionLine.cnt = 0;
                optionLine.isOtp = true;
                lines.append(optionLine);
            }
        }
    }
}
} // namespace

TOrderInfo ReadOrderNode(const QJsonObject& node) {
    TOrderInfo info;
    // Pads to at least four digits: 7 becomes "0007", while 12345 keeps its five.
    info.no = QString::asprintf("%.4d", Int(node, QStringLiteral("no")));
    info.orderStatus = Text(node, QStringLiteral("status"));
    // The "member" object is required, but its phone may be null and is then formatted as empty
    // text.
    info.memberPhone = Velbrook_Lib::FormatPhone(
        PrintedText(Object(node, QStringLiteral("member")), QStringLiteral("phone")));
    info.payAt = PrintedText(node, QStringLiteral("payAt"));
    info.visitAt = PrintedText(node, QStringLiteral("visitAt"));
    // Codes such as this one are read with Text, so a null arrives as the word "null"; the fields
    // read with PrintedText turn null into empty text.
    info.orderType = Text(node, QStringLiteral("orderType"));
    info.shipAddr1 = PrintedText(node, QStringLiteral("shipAddr1"));
    info.shipAddr2 = PrintedText(node, QStringLiteral("shipAddr2"));
    info.commentShop = dashWhenEmpty(PrintedText(node, QStringLiteral("commentShop")));
    info.commentShip = dashWhenEmpty(PrintedText(node, QStringLiteral("commentShip")));
    info.totalPrice = Int(node, QStringLiteral("price"));
    info.priceGoods = Int(node, QStringLiteral("priceGoods"));
    info.priceShip = Int(node, QStringLiteral("priceShip"));
    // The discount is stored with its sign reversed: 1000 in the answer becomes -1000 here.
    info.priceDiscount =
        Negate(Int(node, QStringLiteral("priceDiscount")), QStringLiteral("priceDiscount"));

    // A coupon whose text is "null" (the JSON null or that text) is no coupon.
    const QJsonValue coupon = Value(node, QStringLiteral("coupon"));
    if (!coupon.isNull() && !(coupon.isString() && coupon.toString() == QLatin1String("null"))) {
        // Any other coupon value must be an object with a second "coupon" object inside, which
        // holds the name and type; otherwise the whole order fails to read.
        const QJsonObject inner =
            Object(Object(node, QStringLiteral("coupon")), QStringLiteral("coupon"));
        info.hasCoupon = true;
        info.CouponName = PrintedText(inner, QStringLiteral("name"));
        info.CouponType = Text(inner, QStringLiteral("burdenType"));
    }

    const QJsonObject payinfo = Object(node, QStringLiteral("payinfo"));
    info.payStatus = Text(payinfo, QStringLiteral("status"));
    const QJsonObject setting = Object(payinfo, QStringLiteral("setting"));
    info.payPg = Text(setting, QStringLiteral("pg"));
    info.payPgName = PrintedText(setting, QStringLiteral("pgName"));
    info.payMethod = Text(payinfo, QStringLiteral("payMethod"));

    readLines(Array(node, QStringLiteral("items")), info.item);
    return info;
}

TOrderInfo OrderParse(const QJsonObject& node) {
    try {
        return ReadOrderNode(node);
    } catch (const AnswerReadError& e) {
        // Starts from a fresh TOrderInfo, so none of the fields read before the failure reach the
        // caller.
        const TOrderInfo info = failed(e.message());
        TDebugWindow::Add(QStringLiteral("OrderParse err : ") + info.errMsg);
        return info;
    }
}

TOrderInfo ReadOrderAnswer(const QString& answer) {
    QJsonObject node;
    // Covers only the way down to the node; OrderParse catches and traces failures inside the
    // order itself.
    try {
        const QJsonObject root = Answer(answer);
        if (HasErrors(root)) {
            TDebugWindow::Add(QStringLiteral("GetOrderInfo err"));
            return failed(QStringLiteral("err"));
        }
        const QJsonArray edges =
            Array(Object(Object(root, QStringLiteral("data")), QStringLiteral("shopOrderList")),
                  QStringLiteral("edges"));
        // Tested before Entry, which would otherwise report an empty list as a malformed entry
        // rather than as no result.
        if (edges.isEmpty()) {
            TDebugWindow::Add(QStringLiteral("GetOrderInfo 결과없음"));
            return failed(QStringLiteral("결과없음"));
        }
        // Only the first edge is read; further orders in the answer are ignored.
        node = Object(Entry(edges, 0), QStringLiteral("node"));
    } catch (const AnswerReadError& e) {
        const TOrderInfo info = failed(e.message());
        TDebugWindow::Add(QStringLiteral("GetOrderInfo err2 : ") + info.errMsg);
        return info;
    }
    return OrderParse(node);
}
