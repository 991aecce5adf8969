#pragma once

#include "print/PrinterExchange.h"

#include <QObject>

#include <functional>

// The way to the printer and the spooler: exchanges handed over one at a time, each answered
// later on the caller's thread. The printer thread in the program; a fake printer in tests.
class IPrinterLink {
public:
    using Done = std::function<void(const TPrinterExchange::Result&)>;

    virtual ~IPrinterLink() = default;
    // Hands the exchange over; done is called with the result, never inside this call, unless
    // context is gone by then. The request's number, which the result carries.
    virtual quint64 Submit(TPrinterExchange exchange, QObject* context = nullptr,
                           Done done = {}) = 0;
};
