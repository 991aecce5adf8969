/*
 * Loads shops, accounts, orders, versions and stream templates from a folder of JSON files and
 * keeps them in memory, where the other methods look them up and change them. load comes first and
 * appends to the lists, so a second call on the same object would add the entries again. Changes
 * are never written back to the files. Orders are found by their token, and new ones are made by
 * copying an existing order or a template and overwriting selected fields, so fields that are not
 * overwritten carry over.
 */
#include "Fixtures.h"

#include "platform/BuildSettings.h"

#include <QDateTime>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
// The top level must be a JSON object. On failure out is left as it was and error names the file.
bool readJson(const QString& path, QJsonObject* out, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return false;
    }
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &e);
    if (!doc.isObject()) {
        *error = path + QStringLiteral(": ") + e.errorString();
        return false;
    }
    *out = doc.object();
    return true;
}

// Reduces a phone number to its digits, so that "12-34" and "1234" compare equal.
QString digits(const QString& s) {
    QString d;
    for (const QChar c : s)
        if (c.isDigit())
            d += c;
    return d;
}
} // namespace

bool Fixtures::load(const QString& dir, QString* error) {
    QJsonObject shopFile, orderFile;
    if (!readJson(dir + QStringLiteral("/shops.json"), &shopFile, error) ||
        !readJson(dir + QStringLiteral("/orders.json"), &orderFile, error) ||
        !readJson(dir + QStringLiteral("/versions.json"), &versions, error))
        return false;
    for (const QJsonValue& v : shopFile.value(QStringLiteral("shops")).toArray()) {
        const QJsonObject s = v.toObject();
        Account owner;
        owner.shopId = s.value(QStringLiteral("id")).toString();
        owner.authCode = s.value(QStringLiteral("authCode")).toString();
        owner.phone = s.value(QStringLiteral("phone")).toString();
        owner.smsCode = s.value(QStringLiteral("smsCode")).toString();
        accounts << owner;
        for (const QJsonValue& sv : s.value(QStringLiteral("subAccounts")).toArray()) {
            const QJsonObject so = sv.toObject();
            // A sub account starts as a copy of its owner and so keeps the owner's shopId and
            // authCode. Its phone and smsCode are always replaced, by an empty string when the
            // file gives none.
            Account sub = owner;
            sub.sub = true;
            sub.idSub = so.value(QStringLiteral("idSub")).toString();
            sub.authCodeSub = so.value(QStringLiteral("authCodeSub")).toString();
            sub.phone = so.value(QStringLiteral("phone")).toString();
            sub.smsCode = so.value(QStringLiteral("smsCode")).toString();
            accounts << sub;
        }
        shops.insert(owner.shopId, s.value(QStringLiteral("shop")).toObject());
    }
    for (const QJsonValue& v : orderFile.value(QStringLiteral("orders")).toArray()) {
        const QJsonObject o = v.toObject();
        orderList << Order{o.value(QStringLiteral("shopId")).toString(),
                           o.value(QStringLiteral("node")).toObject()};
    }
    // The stream's templates are optional: a fixtures folder without them has no stream.
    const QString streamFile = dir + QStringLiteral("/stream.json");
    if (QFileInfo::exists(streamFile)) {
        QJsonObject stream;
        if (!readJson(streamFile, &stream, error))
            return false;
        for (const QJsonValue& v : stream.value(QStringLiteral("templates")).toArray())
            if (v.isObject())
                templates << v.toObject();
    }
    installer = dir + QStringLiteral("/BrivantaOrderSetup");
    return true;
}

QJsonObject Fixtures::shop(const QString& id) const {
    return shops.value(id).toObject();
}

// Owner accounts alone count here, since sub accounts carry the same authCode. The test for an
// empty code keeps an account without one from matching an empty request.
bool Fixtures::authorised(const QString& id, const QString& authCode) const {
    for (const Account& a : accounts)
        if (!a.sub && a.shopId == id && a.authCode == authCode && !authCode.isEmpty())
            return true;
    return false;
}

bool Fixtures::setUseStop(const QString& id, bool stop) {
    if (!shops.contains(id))
        return false;
    // value returns a copy, so the changed object has to be inserted again to take effect. The
    // version setters below work the same way.
    QJsonObject s = shops.value(id).toObject();
    s.insert(QStringLiteral("useStop"), stop);
    shops.insert(id, s);
    return true;
}

// A phone without digits matches nothing, even an account whose phone is empty. The result points
// into accounts and holds only while that list is unchanged.
const Fixtures::Account* Fixtures::account(const QString& phone, bool sub) const {
    const QString d = digits(phone);
    for (const Account& a : accounts)
        if (a.sub == sub && !d.isEmpty() && digits(a.phone) == d)
            return &a;
    return nullptr;
}

QList<QJsonObject> Fixtures::orders(const QString& shopId) const {
    QList<QJsonObject> out;
    for (const Order& o : orderList)
        if (o.shopId == shopId)
            out << o.node;
    return out;
}

bool Fixtures::setOrderStatus(const QString& token, const QString& status) {
    for (Order& o : orderList)
        if (o.node.value(QStringLiteral("token")).toString() == token) {
            o.node.insert(QStringLiteral("status"), status);
            return true;
        }
    return false;
}

// The copies are numbered from 1 whatever numbers are in use: prefix "x-" and count 3 give tokens
// x-1 to x-3 with no 1 to 3. A count of 0 adds nothing but still returns true when the token
// exists.
bool Fixtures::copyOrder(const QString& token, const QString& prefix, int count) {
    for (const Order& o : std::as_const(orderList)) {
        if (o.node.value(QStringLiteral("token")).toString() != token)
            continue;
        // Appending can move the list's storage, so the source is copied first, and the function
        // returns before the outer loop could go on over the grown list.
        const Order base = o;
        for (int n = 1; n <= count; ++n) {
            Order copy = base;
            copy.node.insert(QStringLiteral("token"), prefix + QString::number(n));
            copy.node.insert(QStringLiteral("no"), n);
            orderList << copy;
        }
        return true;
    }
    return false;
}

bool Fixtures::newOrder(const QString& token, const QString& templateToken, int minutesAgo,
                        const QString& orderType) {
    // The loop does not stop at a match, so the last order with that token is the base, whereas
    // setOrderStatus and copyOrder take the first.
    const Order* base = nullptr;
    for (const Order& o : std::as_const(orderList))
        if (o.node.value(QStringLiteral("token")).toString() == templateToken)
            base = &o;
    if (!base)
        return false;
    // Copied before the append below, which may leave base dangling. The new order belongs to the
    // template's shop.
    Order order = *base;
    order.node.insert(QStringLiteral("token"), token);
    order.node.insert(QStringLiteral("no"), nextNumber());
    order.node.insert(QStringLiteral("status"), QStringLiteral("ORDER"));
    // The time is minutesAgo before now in the service's time zone: 5 gives addSecs(-300).
    order.node.insert(QStringLiteral("payAt"),
                      QDateTime::currentDateTime()
                          .toTimeZone(BuildSettings::serviceTimeZone())
                          .addSecs(-60LL * minutesAgo)
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!orderType.isEmpty())
        order.node.insert(QStringLiteral("orderType"), orderType);
    orderList << order;
    return true;
}

// One above the highest number over the orders of all shops, so 41 gives 42 and an empty list
// gives 1. An order whose no is missing or not a number counts as 0.
int Fixtures::nextNumber() const {
    int last = 0;
    for (const Order& o : orderList)
        last = qMax(last, o.node.value(QStringLiteral("no")).toInt());
    return last + 1;
}

// Unlike newOrder, this takes the shop from the caller and not from the template, and returns the
// number given to the order.
int Fixtures::addStreamOrder(const QString& shopId, const QJsonObject& templ,
                             const QString& token) {
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // Local times of the service's own zone, as the service writes them.
    const QDateTime now = QDateTime::currentDateTime().toTimeZone(BuildSettings::serviceTimeZone());
    // Any type but DELIVERY counts as a visit, a missing one too. A visit is set 20 minutes after
    // payment; a delivery gets an empty visitAt, which also clears one left in the template.
    const bool visit =
        templ.value(QStringLiteral("orderType")).toString() != QLatin1String("DELIVERY");
    Order order{shopId, templ};
    const int no = nextNumber();
    order.node.insert(QStringLiteral("token"), token);
    order.node.insert(QStringLiteral("no"), no);
    order.node.insert(QStringLiteral("status"), QStringLiteral("ORDER"));
    order.node.insert(QStringLiteral("payAt"), now.toString(format));
    order.node.insert(QStringLiteral("visitAt"),
                      visit ? now.addSecs(20 * 60).toString(format) : QString());
    orderList << order;
    return no;
}

QJsonObject Fixtures::version(const QString& name) const {
    return versions.value(name).toObject();
}

// An unknown name is not refused: its lookup gives an empty object, and the insert creates an
// entry holding just this field. The two setters below do likewise.
void Fixtures::setVersion(const QString& name, const QString& version) {
    QJsonObject v = versions.value(name).toObject();
    v.insert(QStringLiteral("Version"), version);
    versions.insert(name, v);
}

void Fixtures::setVersionField(const QString& name, const QString& field, const QString& value) {
    QJsonObject v = versions.value(name).toObject();
    v.insert(field, value);
    versions.insert(name, v);
}

void Fixtures::setExecOption(const QString& name, const QString& option) {
    QJsonObject v = versions.value(name).toObject();
    v.insert(QStringLiteral("ExecOption"), option);
    versions.insert(name, v);
}
