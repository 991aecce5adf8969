#pragma once

#include "ReceiptCutter.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

// A receipt printer on a pseudo-terminal: the notifier opens the slave as its serial port; each
// receipt that arrives is shown on standard output as text and kept as NNNN.bin (the bytes)
// and NNNN.txt (the text) in the receipt folder.
class VirtualPrinter : public QObject {
    Q_OBJECT
public:
    explicit VirtualPrinter(const QString& folder, QObject* parent = nullptr);
    ~VirtualPrinter() override;

    bool open(QString* error);
    QString device() const { return slavePath; }
    int receipts() const { return count; }
    // Keeps what came after the last cut as a receipt of its own, so nothing is lost.
    void flush();

private:
    void onReadable();
    void keep(const QByteArray& receipt, bool cut);
    int firstFreeNumber() const;

    QString folder;
    int master = -1;
    // Held open so the line stays up while the notifier closes and opens its side.
    int slave = -1;
    QString slavePath;
    QSocketNotifier* notifier = nullptr;
    ReceiptCutter cutter;
    int number = 0;
    int count = 0;
};
