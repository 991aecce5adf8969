/*
 * Builds the order by running the stored JSON through OrderParse, so parser changes show up in the
 * fixture.
 */
#include "common/ReceiptFixture.h"

#include "api/fun.h"
#include "common/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>

TOrderInfo FixtureOrder() {
    return OrderParse(QJsonDocument::fromJson(TestUtil::readFile(TestUtil::dataFile(
                                                  QStringLiteral("receipt/order-node.json"))))
                          .object());
}
