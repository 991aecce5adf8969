// The developer's test controls of the (never shown) controller window.
#include "app/UFake.h"

#include "api/fun.h"
#include "dm/Udm.h"
#include "print/ReceiptLayout.h"
#include "print/ReceiptPrint.h"

#include <QPlainTextEdit>

namespace {
// The order the "Order" button fetches.
const QString kTestToken = QStringLiteral("5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5");
} // namespace

// Log and print both use the one order fetched here, so they show the same data; SInfo also
// supplies the printer name.
void Tfm_orderFake::btn_orderClick() {
    RefreshTotalCnt();
    const TOrderInfo order = GetOrderInfo(kTestToken, SInfo);
    LogOrderReceipt(order, SInfo);
    PrintAsked(*dm->PrinterWorker, this, SInfo.PrinterName, MakeOrderReceipt(order, SInfo));
}

void Tfm_orderFake::btn_printClick() {
    PrintAsked(*dm->PrinterWorker, this, SInfo.PrinterName, MakeTestReceipt(SInfo));
}

void Tfm_orderFake::OrderListClick(const QString& orderType) {
    // Made at the first click and reused after that; with the controller as its parent, Qt deletes
    // it together with the controller.
    if (!Memo1)
        Memo1 = new QPlainTextEdit(this);
    // Replaces the whole text, so the list of an earlier click is gone.
    Memo1->setPlainText(
        GetOrderList(SInfo, QString(), QString(), orderType, QStringLiteral("order_desc")));
}
