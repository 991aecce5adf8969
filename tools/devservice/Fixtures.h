#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The shops, orders and published versions the service answers from (JSON files of the
// fixtures folder), with the state that the exchanges change: order taking and order status.
class Fixtures {
public:
    struct Account {
        QString shopId;
        QString authCode;
        QString idSub;
        QString authCodeSub;
        QString phone;
        QString smsCode;
        bool sub = false;
    };
    struct Order {
        QString shopId;
        QJsonObject node;
    };

    bool load(const QString& dir, QString* error);

    // The shop's details (the shop query's data.shop), or an empty object.
    QJsonObject shop(const QString& id) const;
    bool authorised(const QString& id, const QString& authCode) const;
    bool setUseStop(const QString& id, bool stop);
    // The account signing in with this phone (compared by digits): owner or sub-account.
    const Account* account(const QString& phone, bool sub) const;

    // The shop's orders in fixture order.
    QList<QJsonObject> orders(const QString& shopId) const;
    bool setOrderStatus(const QString& token, const QString& status);
    // Adds count copies of the order with this token, with tokens prefix1 … prefixN and
    // numbers 1 … N (many distinct orders for load tests); false when there is no such order.
    bool copyOrder(const QString& token, const QString& prefix, int count);
    // A new order of the template's shop and contents: status ORDER, the next number, paid
    // minutesAgo minutes before now (local time), of orderType unless that is empty.
    bool newOrder(const QString& token, const QString& templateToken, int minutesAgo,
                  const QString& orderType);

    // The order templates of the order stream (stream.json; none without the file).
    QList<QJsonObject> streamTemplates() const { return templates; }
    // A new order of the shop from a stream template: status ORDER, the next number, paid now,
    // expected in 20 minutes when it is picked up or eaten in. Gives the number.
    int addStreamOrder(const QString& shopId, const QJsonObject& templ, const QString& token);

    // The published version of a program: Version and ExecOption; empty when unknown.
    QJsonObject version(const QString& name) const;
    void setVersion(const QString& name, const QString& version);
    void setExecOption(const QString& name, const QString& option);
    // Any published field of the release manifest (Product, Serial, Rollout, Expires, …).
    void setVersionField(const QString& name, const QString& field, const QString& value);
    QString installerPath() const { return installer; }
    void setInstallerPath(const QString& path) { installer = path; }

private:
    int nextNumber() const;

    QList<Account> accounts;
    QJsonObject shops;
    QList<Order> orderList;
    QList<QJsonObject> templates;
    QJsonObject versions;
    QString installer;
};
