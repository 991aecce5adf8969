#include "OrderStream.h"

#include "Fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace {
// While the shop is not listening, the stream looks again this often.
constexpr int kRetryMs = 1000;
// The first order comes soon after the start, so the demo shows something at once.
constexpr int kFirstMs = 2000;
// Orders kept waiting or in work before the stream moves the oldest on.
constexpr int kKeepWaiting = 2;
constexpr int kKeepWorking = 2;
} // namespace

OrderStream::OrderStream(Fixtures* fixtures,
                         std::function<int(const QString&, const QByteArray&)> push,
                         std::function<int(const QString&)> listening, QObject* parent)
    : QObject(parent), fixtures(fixtures), push(std::move(push)), listening(std::move(listening)),
      // A real service never hands out a token twice: a journal kept from an earlier run of
      // the service must not take this run's orders for ones already printed.
      runTag(QString::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 36)) {
    orderTimer.setSingleShot(true);
    statusTimer.setSingleShot(true);
    connect(&orderTimer, &QTimer::timeout, this, &OrderStream::next);
    connect(&statusTimer, &QTimer::timeout, this, &OrderStream::changeStatus);
}

bool OrderStream::start(const QString& shopId, double minSeconds, double maxSeconds) {
    if (fixtures->streamTemplates().isEmpty())
        return false;
    const bool sameShop = shopId == shop;
    shop = shopId;
    minS = minSeconds;
    maxS = maxSeconds;
    if (!sameShop) {
        waiting.clear();
        working.clear();
    }
    statusTimer.stop();
    orderTimer.start(qMin(kFirstMs, nextDelayMs()));
    return true;
}

void OrderStream::stop() {
    orderTimer.stop();
    statusTimer.stop();
    shop.clear();
}

int OrderStream::nextDelayMs() const {
    const int lo = int(minS * 1000), hi = int(maxS * 1000);
    return hi > lo ? lo + int(QRandomGenerator::global()->bounded(hi - lo + 1)) : lo;
}

void OrderStream::next() {
    if (listening(shop) == 0) {
        orderTimer.start(kRetryMs);
        return;
    }
    const QList<QJsonObject> templates = fixtures->streamTemplates();
    const QJsonObject templ = templates[made % templates.size()];
    ++made;
    const QString token = QStringLiteral("demo-%1-%2").arg(runTag).arg(made);
    const QString type = templ.value(QStringLiteral("orderType")).toString();
    const int no = fixtures->addStreamOrder(shop, templ, token);
    waiting << token;
    typeOf.insert(token, type);
    announce(token, QStringLiteral("ORDER"), type);
    emit announced(QStringLiteral("new %1 order no %2 (%3)").arg(type).arg(no).arg(token));
    const int delay = nextDelayMs();
    orderTimer.start(delay);
    // Between two new orders, the shop's older ones move on.
    if (waiting.size() > kKeepWaiting || working.size() > kKeepWorking)
        statusTimer.start(delay / 2);
}

void OrderStream::changeStatus() {
    if (listening(shop) == 0)
        return;
    if (working.size() > kKeepWorking) {
        const QString token = working.takeFirst();
        fixtures->setOrderStatus(token, QStringLiteral("COMPLETE"));
        announce(token, QStringLiteral("COMPLETE"), typeOf.take(token));
        emit announced(QStringLiteral("order %1 finished (COMPLETE)").arg(token));
    }
    if (waiting.size() > kKeepWaiting) {
        const QString token = waiting.takeFirst();
        working << token;
        fixtures->setOrderStatus(token, QStringLiteral("WORKING"));
        announce(token, QStringLiteral("WORKING"), typeOf.value(token));
        emit announced(QStringLiteral("order %1 taken into work (WORKING)").arg(token));
    }
}

void OrderStream::announce(const QString& token, const QString& status, const QString& orderType) {
    const QJsonObject event{{QStringLiteral("token"), token},
                            {QStringLiteral("status"), status},
                            {QStringLiteral("type"), QString()},
                            {QStringLiteral("order_type"), orderType}};
    push(shop, QJsonDocument(event).toJson(QJsonDocument::Compact));
}
