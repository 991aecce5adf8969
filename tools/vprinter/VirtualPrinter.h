#pragma once

#include "PrinterStatus.h"
#include "ReceiptCutter.h"
#include "StatusRequests.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

// A receipt printer on a pseudo-terminal: the notifier opens the slave as its serial port; each
// receipt that arrives is shown on standard output as text and kept as NNNN.bin (the bytes),
// NNNN.txt (the text) and NNNN.png (the printout) in the receipt folder. It answers the
// real-time status requests from a state that keys change; while it is not ready (paper end,
// cover open, offline) what arrives is not printed, as on a real printer.
class VirtualPrinter : public QObject {
    Q_OBJECT
public:
    explicit VirtualPrinter(const QString& folder, QObject* parent = nullptr);
    ~VirtualPrinter() override;

    bool open(QString* error);
    QString device() const { return slavePath; }
    int receipts() const { return count; }
    // A key of the controlling terminal (PrinterStatus::press); others are ignored.
    void press(char key);
    // Keeps what came after the last cut as a receipt of its own, so nothing is lost.
    void flush();

private:
    void onReadable();
    void keep(const QByteArray& receipt, bool cut);
    void answer(const QList<int>& requests);
    int firstFreeNumber() const;

    QString folder;
    int master = -1;
    // Held open so the line stays up while the notifier closes and opens its side.
    int slave = -1;
    QString slavePath;
    QSocketNotifier* notifier = nullptr;
    ReceiptCutter cutter;
    StatusRequests requests;
    PrinterStatus status;
    // The state last answered, so a change is shown once, not at every request.
    QString answered;
    int number = 0;
    int count = 0;
};
