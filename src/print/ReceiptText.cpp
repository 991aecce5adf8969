/*
 * Strips control characters from receipt text and cuts over-long fields, working in place on order
 * and shop records. Both jobs run over the same lists of fields plus each item's name, so a text
 * field added to a record is covered only once it is named in the cleaning list and in the cutting
 * list.
 */
#include "print/ReceiptText.h"

namespace {
// True for TAB and CR too, since they need converting; LF alone among the C0 characters passes.
bool needsCleaning(const QString& text) {
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n')) || c.unicode() == 0x7f)
            return true;
    return false;
}

void clean(QString& text) {
    if (needsCleaning(text))
        text = CleanReceiptText(text);
}

// Returns 1 for a cut and 0 otherwise, so callers can sum the results. Exactly 500 units pass; 501
// are cut to 500, or to 499 when the unit at index 499 is a high surrogate.
int bound(QString& text) {
    if (text.size() <= kMaxFieldChars)
        return 0;
    // A surrogate pair is not split.
    qsizetype keep = kMaxFieldChars;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return 1;
}
} // namespace

// For example, A CR LF B TAB C ESC @ becomes A LF B space C @: ESC goes, while the @ after it
// stays as ordinary text.
QString CleanReceiptText(const QString& text) {
    if (!needsCleaning(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            out += QLatin1Char('\n');
            // Skips the LF of a CR LF pair, which would otherwise give a second line break.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == u'\t') {
            out += QLatin1Char(' ');
        } else if (c == u'\n' || (c >= 0x20 && c != 0x7f)) {
            out += QChar(c);
        }
    }
    return out;
}

void CleanReceiptText(TOrderInfo& order) {
    for (QString* s : {&order.no, &order.orderStatus, &order.memberPhone, &order.payAt,
                       &order.visitAt, &order.CouponName, &order.CouponType, &order.payStatus,
                       &order.payPg, &order.payPgName, &order.payMethod, &order.orderType,
                       &order.shipAddr1, &order.shipAddr2, &order.commentShop, &order.commentShip})
        clean(*s);
    for (TItemList& item : order.item)
        clean(item.name);
}

void CleanReceiptText(TShop& shop) {
    for (QString* s : {&shop.shopName, &shop.tel, &shop.biznum, &shop.ownerName, &shop.addr1,
                       &shop.addr2, &shop.deliveryMessage, &shop.origin, &shop.affiliate})
        clean(*s);
}

int BoundReceiptFields(TOrderInfo& order) {
    int cut = 0;
    for (QString* s : {&order.no, &order.orderStatus, &order.memberPhone, &order.payAt,
                       &order.visitAt, &order.CouponName, &order.CouponType, &order.payStatus,
                       &order.payPg, &order.payPgName, &order.payMethod, &order.orderType,
                       &order.shipAddr1, &order.shipAddr2, &order.commentShop, &order.commentShip})
        cut += bound(*s);
    for (TItemList& item : order.item)
        cut += bound(item.name);
    return cut;
}

int BoundReceiptFields(TShop& shop) {
    int cut = 0;
    for (QString* s : {&shop.shopName, &shop.tel, &shop.biznum, &shop.ownerName, &shop.addr1,
                       &shop.addr2, &shop.deliveryMessage, &shop.origin, &shop.affiliate})
        cut += bound(*s);
    return cut;
}
