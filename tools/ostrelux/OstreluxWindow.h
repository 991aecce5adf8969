#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QLocalServer;

// The order browser's window (Tfm_Ostrelux): it hands the shop's order list to the desktop's
// browser, stays as the handle the notifier finds, and comes to the front when asked.
class Tfm_Ostrelux : public QWidget {
    Q_OBJECT
public:
    explicit Tfm_Ostrelux(const QUrl& address, QWidget* parent = nullptr);

    // Opens the address in the default browser; false when the desktop could not.
    bool OpenAddress();
    void BringToFront();

private:
    void Listen();

    QUrl FAddress;
    QLabel* FStatus = nullptr;
    QLocalServer* FServer = nullptr;
};
