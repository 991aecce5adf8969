#include "GraphQl.h"
#include "HttpConnection.h"
#include "Service.h"
#include "update/ReleaseManifest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>

namespace {
QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

HttpResponse jsonResponse(const QJsonObject& o, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = json(o);
    return r;
}

// A GraphQL failure still travels with status 200: the client has to look at the errors array and
// the null data, not at the HTTP status.
HttpResponse errorsResponse(const QString& message) {
    return jsonResponse(QJsonObject{
        {QStringLiteral("errors"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}},
        {QStringLiteral("data"), QJsonValue::Null}});
}

HttpResponse notFound() {
    HttpResponse r;
    r.status = 404;
    r.contentType = "text/plain";
    r.body = "not found\n";
    return r;
}

// A body that is not valid JSON, or whose top level is not an object, gives an empty object.
// Callers then read its fields as empty strings and need no separate parse check.
QJsonObject bodyObject(const HttpRequest& r) {
    return QJsonDocument::fromJson(r.body).object();
}

// The type is compared in lower case and by its beginning, so "Application/JSON; charset=utf-8"
// passes as well.
bool isJsonPost(const HttpRequest& r) {
    return r.method == "POST" && r.header("content-type").toLower().startsWith("application/json");
}

QJsonObject data(const QJsonObject& content) {
    return QJsonObject{{QStringLiteral("data"), content}};
}
} // namespace

// Serves the store page and the two steps of the SMS login. Login failures are ordinary 200
// answers with result false and a message; only an unknown path (404) or a request that is not a
// JSON POST (415) changes the status.
HttpResponse Service::web(const HttpRequest& r, QString* op) {
    if (r.path.startsWith(QLatin1String("/store"))) {
        *op = QStringLiteral("store");
        HttpResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = "<!doctype html><title>브리반타 스토어</title><p>개발용 스토어 화면</p>\n";
        return page;
    }
    const bool send = r.path.startsWith(QLatin1String("/shops/login_sms_send"));
    const bool check = r.path.startsWith(QLatin1String("/shops/login_sms_check"));
    // The "_subid" ending selects the sub-account variant of either step. It changes the account
    // lookup here and adds two more fields to a successful check below.
    const bool sub = r.path.endsWith(QLatin1String("_subid"));
    if (!send && !check)
        return notFound();
    *op = send ? QStringLiteral("sms-send") : QStringLiteral("sms-check");
    if (!isJsonPost(r))
        return jsonResponse({{QStringLiteral("message"), QStringLiteral("JSON POST expected")}},
                            415);
    const QJsonObject in = bodyObject(r);
    const Fixtures::Account* a =
        fixtures.account(in.value(QStringLiteral("phone")).toString(), sub);
    if (!a)
        return jsonResponse(
            {{QStringLiteral("result"), false},
             {QStringLiteral("msg"), QStringLiteral("등록되지 않은 휴대폰 번호입니다.")}});
    // The send step ends here without sending a message or storing anything. The code expected by
    // the check step is the account's fixed smsCode, so a check also works with no send before it.
    if (send)
        return jsonResponse(
            {{QStringLiteral("result"), true},
             {QStringLiteral("msg"), QStringLiteral("인증번호가 발송되었습니다.")}});
    if (in.value(QStringLiteral("auth")).toString() != a->smsCode)
        return jsonResponse(
            {{QStringLiteral("result"), false},
             {QStringLiteral("msg"), QStringLiteral("인증번호가 올바르지 않습니다.")}});
    QJsonObject ok{{QStringLiteral("result"), true},
                   {QStringLiteral("msg"), QString()},
                   {QStringLiteral("id"), a->shopId},
                   {QStringLiteral("auth_code"), a->authCode}};
    if (sub) {
        ok.insert(QStringLiteral("id_sub"), a->idSub);
        ok.insert(QStringLiteral("auth_code_sub"), a->authCodeSub);
    }
    return jsonResponse(ok);
}

// Answers one GraphQL call for the shop named in the URL's id and auth_code. The checks run in
// order: JSON POST (415), a body with a string query (400), the credentials, then the parse
// result. The last two are reported as GraphQL errors with status 200.
HttpResponse Service::gql(const HttpRequest& r, QString* op, QJsonObject* args) {
    *op = QStringLiteral("gql");
    if (!isJsonPost(r))
        return jsonResponse({{QStringLiteral("message"), QStringLiteral("JSON POST expected")}},
                            415);
    const QString id = r.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    const QString code = r.query.queryItemValue(QStringLiteral("auth_code"), QUrl::FullyDecoded);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &parseError);
    const QJsonValue query = doc.object().value(QStringLiteral("query"));
    if (!doc.isObject() || !query.isString())
        return jsonResponse(
            {{QStringLiteral("errors"),
              QJsonArray{QJsonObject{
                  {QStringLiteral("message"), QStringLiteral("body must be {\"query\": …}")}}}}},
            400);
    const GqlCall call = GqlCall::parse(query.toString());
    // The arguments are copied out before the credentials are checked, so the caller gets them for
    // refused calls too.
    for (auto it = call.args.begin(); it != call.args.end(); ++it)
        args->insert(it.key(), it.value());
    // Credentials come before the parse result: a malformed query with a wrong auth_code is
    // answered as a login error, not as a syntax error.
    if (!fixtures.authorised(id, code))
        return errorsResponse(QStringLiteral("invalid id or auth_code"));
    if (!call.ok)
        return errorsResponse(call.error);

    if (call.field == QLatin1String("shop") && !call.mutation) {
        *op = QStringLiteral("shop");
        // The shop asked for must be the one that logged in, so valid credentials for one shop
        // cannot read another.
        if (call.args.value(QStringLiteral("shopId")) != id)
            return errorsResponse(QStringLiteral("shop not found"));
        return jsonResponse(data({{QStringLiteral("shop"), fixtures.shop(id)}}));
    }
    if (call.field == QLatin1String("shopSetting") && call.mutation) {
        *op = QStringLiteral("useStop");
        // Arguments are held as text, so the Boolean is checked by spelling. Without this test a
        // missing or misspelt value would count as false and change the setting.
        const QString stop = call.args.value(QStringLiteral("useStop"));
        if (stop != QLatin1String("true") && stop != QLatin1String("false"))
            return errorsResponse(QStringLiteral("useStop must be a Boolean"));
        fixtures.setUseStop(id, stop == QLatin1String("true"));
        return jsonResponse(data(
            {{QStringLiteral("shopSetting"),
              QJsonObject{{QStringLiteral("result"), true},
                          {QStringLiteral("msg"), QStringLiteral("설정이 변경되었습니다.")}}}}));
    }
    // What is left must be the order list query. This also turns away known fields used with the
    // wrong kind of call, such as shop as a mutation or shopSetting as a query.
    if (call.field != QLatin1String("shopOrderList") || call.mutation)
        return errorsResponse(QStringLiteral("Cannot query field \"") + call.field +
                              QStringLiteral("\""));

    const QString token = call.args.value(QStringLiteral("token"));
    const QString type = call.args.value(QStringLiteral("orderType"));
    // The status filter is a comma-separated list, and empty pieces are dropped: "a,,b" gives two
    // statuses, and a missing argument gives an empty list, which below means no filtering by
    // status.
    const QStringList statuses =
        call.args.value(QStringLiteral("status")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<QJsonObject> found;
    // An order has to pass all the filters that were given; an absent or empty filter lets
    // everything through. The fixtures' order is kept, which matters when no sorting is asked for.
    for (const QJsonObject& node : fixtures.orders(id)) {
        if (!token.isEmpty() && node.value(QStringLiteral("token")).toString() != token)
            continue;
        if (!type.isEmpty() && node.value(QStringLiteral("orderType")).toString() != type)
            continue;
        if (!statuses.isEmpty() &&
            !statuses.contains(node.value(QStringLiteral("status")).toString()))
            continue;
        found << node;
    }
    // A query that selects no edges only wants the number of matches, so it is answered before
    // sorting and paging and gets its own operation name, which lets a fault hit counts alone.
    const bool edges = call.selection.contains(QLatin1String("edges"));
    if (!edges) {
        *op = QStringLiteral("count");
        return jsonResponse(data({{QStringLiteral("shopOrderList"),
                                   QJsonObject{{QStringLiteral("totalCount"), found.size()}}}}));
    }
    // The operation name depends on whether orderBy is present, not on its value: an unknown value
    // still counts as "orderList" but leaves the orders unsorted.
    const QString orderBy = call.args.value(QStringLiteral("orderBy"));
    *op = call.args.contains(QStringLiteral("orderBy")) ? QStringLiteral("orderList")
                                                        : QStringLiteral("order");
    if (orderBy == QLatin1String("order_desc") || orderBy == QLatin1String("order_asc")) {
        const bool desc = orderBy == QLatin1String("order_desc");
        // The sort is stable, so orders with equal numbers keep their fixture order and do not
        // move between pages from one request to the next.
        std::stable_sort(found.begin(), found.end(),
                         [desc](const QJsonObject& a, const QJsonObject& b) {
                             const int na = a.value(QStringLiteral("no")).toInt();
                             const int nb = b.value(QStringLiteral("no")).toInt();
                             return desc ? na > nb : na < nb;
                         });
    }
    // Pages as a Relay connection: the cursor is the position of the next order.
    const qsizetype first =
        qBound<qsizetype>(0, call.args.value(QStringLiteral("after")).toLongLong(), found.size());
    // A pageSize of zero or less turns paging off, and everything from the cursor on goes out in
    // one page.
    const qsizetype end = pageSize > 0 ? qMin(found.size(), first + pageSize) : found.size();
    QJsonArray list;
    for (qsizetype i = first; i < end; ++i)
        list.append(QJsonObject{{QStringLiteral("node"), found.at(i)}});
    // totalCount is the number of matches over all pages, not the length of this page.
    QJsonObject answer{{QStringLiteral("totalCount"), found.size()},
                       {QStringLiteral("edges"), list}};
    if (call.selection.contains(QLatin1String("pageInfo")))
        answer.insert(QStringLiteral("pageInfo"),
                      QJsonObject{{QStringLiteral("hasNextPage"), end < found.size()},
                                  {QStringLiteral("endCursor"), QString::number(end)}});
    return jsonResponse(data({{QStringLiteral("shopOrderList"), answer}}));
}

HttpResponse Service::update(const HttpRequest& r, const QString& host, QString* op) {
    QFile installer(fixtures.installerPath());
    if (r.path == QLatin1String("/download/BrivantaOrderSetup")) {
        *op = QStringLiteral("download");
        if (!installer.open(QIODevice::ReadOnly))
            return notFound();
        HttpResponse file;
        file.contentType = "application/octet-stream";
        file.body = installer.readAll();
        return file;
    }
    if (r.path != QLatin1String("/ver.html"))
        return notFound();
    *op = QStringLiteral("version");
    const QJsonObject v = fixtures.version(r.query.queryItemValue(QStringLiteral("name")));
    if (v.isEmpty() || !installer.open(QIODevice::ReadOnly))
        return notFound();
    const QByteArray bytes = installer.readAll();
    // Digest and size follow the installer; the other fields are the published ones.
    const QString program = r.query.queryItemValue(QStringLiteral("name"));
    const auto field = [&v](const char* name, const QString& fallback) {
        return v.value(QLatin1String(name)).toString(fallback);
    };
    ReleaseManifest m;
    m.Product = field("Product", program);
    m.Version = field("Version", QString());
    m.FileSize = QString::number(bytes.size());
    m.Sha512 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha512).toHex());
    m.ExecOption = field("ExecOption", QString());
    m.Serial = field("Serial", QStringLiteral("1"));
    m.Rollout = field("Rollout", QStringLiteral("100"));
    m.Expires = field("Expires", QDateTime::currentDateTimeUtc().addDays(7).toString(
                                     QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    m.Rollback = field("Rollback", QStringLiteral("0"));
    m.Replaces = field("Replaces", QString());
    HttpResponse lines;
    lines.contentType = "text/html";
    lines.body = "Version=" + m.Version.toUtf8() + "\r\nDownload=https://" + host.toUtf8() +
                 "/download/BrivantaOrderSetup" +
                 "\r\nHash=" + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() +
                 "\r\nFileSize=" + m.FileSize.toUtf8() + "\r\nExecOption=" + m.ExecOption.toUtf8() +
                 "\r\nProduct=" + m.Product.toUtf8() + "\r\nSha512=" + m.Sha512.toUtf8() +
                 "\r\nSerial=" + m.Serial.toUtf8() + "\r\nRollout=" + m.Rollout.toUtf8() +
                 "\r\nExpires=" + m.Expires.toUtf8() + "\r\nRollback=" + m.Rollback.toUtf8() +
                 (m.Replaces.isEmpty() ? QByteArray() : "\r\nReplaces=" + m.Replaces.toUtf8()) +
                 "\r\nSignature=" + signer.sign(m.CanonicalText()) + "\r\n";
    return lines;
}

// Takes an error report sent as a form, keeps its decoded fields in reports and replies "OK".
// Requests with another path or method are recorded too, with an empty operation name, and get
// 404.
void Service::report(HttpConnection* c) {
    const HttpRequest& r = c->request();
    if (r.path != QLatin1String("/api/android_exception_api/log_write.php") || r.method != "POST") {
        record(r, c->role(), QString(), {});
        answer(c, QString(), notFound());
        return;
    }
    // Fields in the order they were sent.
    QJsonArray fields;
    for (const QByteArray& pair : r.body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' separates name and value: "a=b=c" gives "a" and "b=c", and a bare "a"
        // gives an empty value.
        const qsizetype eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs become spaces before percent decoding. The other way round, an encoded plus
        // would be lost: "a+b%2Bc" must come out as "a b+c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        // Pairs are stored as two-element arrays, since a JSON object would merge repeated names
        // and lose the order.
        fields.append(QJsonArray{QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                                 QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    record(r, c->role(), QStringLiteral("report"), {});
    reports.append(
        QJsonObject{{QStringLiteral("contentType"), QString::fromLatin1(r.header("content-type"))},
                    {QStringLiteral("fields"), fields}});
    HttpResponse ok;
    ok.contentType = "text/plain";
    ok.body = "OK";
    answer(c, QStringLiteral("report"), ok);
}

// Copies the first fault in the list that fits this host and operation to out and uses up one of
// its turns. A spent fault (remaining 0) stays in the list and is passed over; a negative count is
// never lowered, so that fault keeps applying. With remaining 2, two replies are hit and the third
// looks further down the list.
bool Service::takeFault(const QString& role, const QString& op, Fault* out) {
    for (Fault& f : faults) {
        if (f.remaining == 0)
            continue;
        // Reports are answered badly only when asked for by name.
        const bool all = f.on.isEmpty() || f.on == QLatin1String("all");
        // A plain name is an operation (or the family "sms" of "sms-send"); "host:<name>" is a
        // whole host, so the order query and the order host cannot be taken for each other.
        const bool matches = (all && role != QLatin1String("report")) ||
                             f.on == QLatin1String("host:") + role || f.on == op ||
                             op.startsWith(f.on + QLatin1Char('-'));
        if (!matches)
            continue;
        if (f.remaining > 0)
            --f.remaining;
        *out = f;
        return true;
    }
    return false;
}

void Service::answer(HttpConnection* c, const QString& op, HttpResponse response) {
    if (!charset.isEmpty() && !response.contentType.contains("charset"))
        response.contentType += "; charset=" + charset;
    Fault f;
    if (!takeFault(c->role(), op, &f)) {
        c->respond(response);
        return;
    }
    if (f.mode == QLatin1String("slow")) {
        c->respond(response, f.arg.toInt());
    } else if (f.mode == QLatin1String("drip")) {
        // One byte of the whole answer every arg ms.
        c->respondPaced(response, 1, qMax(1, f.arg.toInt()));
    } else if (f.mode == QLatin1String("rate")) {
        // arg bytes a second, in ten steps a second.
        c->respondPaced(response, qMax<qsizetype>(1, f.arg.toLongLong() / 10), 100);
    } else if (f.mode == QLatin1String("status")) {
        response.status = f.arg.toInt();
        response.body = "{\"message\":\"forced status\"}";
        if ((response.status == 429 || response.status == 503) && !faultRetryAfter.isEmpty())
            response.headers.append({"Retry-After", faultRetryAfter});
        c->respond(response);
    } else if (f.mode == QLatin1String("errors")) {
        c->respond(errorsResponse(QStringLiteral("forced error")));
    } else if (f.mode == QLatin1String("broken")) {
        response.body = "{\"data\": {\"shopOrderList\": oops, ]";
        c->respond(response);
    } else if (f.mode == QLatin1String("truncated")) {
        response.body = response.body.left(qMax<qsizetype>(1, response.body.size() / 2));
        c->respond(response);
    } else if (f.mode == QLatin1String("cut")) {
        c->respondCut(response);
    } else if (f.mode == QLatin1String("hangup")) {
        c->hangUp();
    } else if (f.mode == QLatin1String("pad")) {
        QByteArray body = response.body.trimmed();
        if (body.endsWith('}')) {
            body.chop(1);
            body += QByteArray(body.trimmed() == "{" ? "" : ",") + "\"padding\":\"" +
                    QByteArray(f.arg.toLongLong(), 'x') + "\"}";
        } else {
            body += QByteArray(f.arg.toLongLong(), ' ');
        }
        response.body = body;
        c->respond(response);
    } else if (f.mode == QLatin1String("nest")) {
        const int depth = f.arg.toInt();
        response.body = "{\"data\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
        c->respond(response);
    } else if (f.mode == QLatin1String("body")) {
        response.status = 200;
        response.body = QByteArray::fromBase64(f.arg);
        c->respond(response);
    } else {
        c->respond(response);
    }
}
