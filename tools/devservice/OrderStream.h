#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class Fixtures;

// A realistic flow of orders for one shop, for the demo: a new order from the stream templates
// every few seconds (delivery, pickup and in-shop in turn), announced as an ORDER event on the
// shop's sockets, and now and then an order taken into work (WORKING) or finished (COMPLETE).
// Orders are only made while the shop listens, so none is lost while it signs in again.
class OrderStream : public QObject {
    Q_OBJECT
public:
    // push sends one text message to the shop's open sockets and gives the number reached;
    // listening gives the number of the shop's open sockets.
    OrderStream(Fixtures* fixtures, std::function<int(const QString&, const QByteArray&)> push,
                std::function<int(const QString&)> listening, QObject* parent = nullptr);

    // Starts (or retunes) the stream; intervals in seconds, fractions allowed, min <= max.
    // False when there are no templates.
    bool start(const QString& shopId, double minSeconds, double maxSeconds);
    void stop();
    bool running() const { return !shop.isEmpty(); }
    QString shopId() const { return shop; }

signals:
    // One line for the service's output, e.g. "new DELIVERY order no 123457 (demo-k3x9q2-1)".
    void announced(const QString& line);

private:
    void next();
    void changeStatus();
    void announce(const QString& token, const QString& status, const QString& orderType);
    int nextDelayMs() const;

    Fixtures* fixtures;
    std::function<int(const QString&, const QByteArray&)> push;
    std::function<int(const QString&)> listening;
    QTimer orderTimer;
    QTimer statusTimer;
    QString shop;
    double minS = 15, maxS = 20;
    // Tokens are "demo-<run tag>-<n>", the tag new for every service.
    const QString runTag;
    int made = 0;
    // Tokens of the stream's orders by their state, oldest first.
    QStringList waiting, working;
    QMap<QString, QString> typeOf;
};
