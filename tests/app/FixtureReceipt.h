#pragma once

#include <QByteArray>
#include <QString>

// The receipt bytes that the brivanta-receipt tool makes for an order and a shop of the
// development service's fixtures (useOrigin false, as with the default PrintOrigin); empty
// when the fixture or the tool is missing.
QByteArray FixtureReceipt(const QString& shopId, const QString& orderToken);
