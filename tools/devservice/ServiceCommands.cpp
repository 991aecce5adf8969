#include "HttpConnection.h"
#include "Service.h"
#include "WsConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslServer>
#include <QTimer>

#include <numeric>

namespace {
const QStringList kModes = {
    QStringLiteral("slow"),   QStringLiteral("status"),    QStringLiteral("errors"),
    QStringLiteral("broken"), QStringLiteral("truncated"), QStringLiteral("cut"),
    QStringLiteral("hangup"), QStringLiteral("pad"),       QStringLiteral("nest"),
    QStringLiteral("body"),   QStringLiteral("drip"),      QStringLiteral("rate")};
const QStringList kModesWithArg = {
    QStringLiteral("slow"), QStringLiteral("status"), QStringLiteral("pad"), QStringLiteral("nest"),
    QStringLiteral("body"), QStringLiteral("drip"),   QStringLiteral("rate")};

// Compact JSON has no line breaks, and those inside strings are escaped, so a whole list fits the
// one-line answer.
QString compact(const QJsonArray& a) {
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// The text after the first n words of line (a message may hold blanks).
QString restAfter(const QString& line, int n) {
    // Anchored at the start, so one pass removes the leading blanks and a single word. With n = 2,
    // "push 7 a  b" leaves "a  b", the double blank kept.
    static const QRegularExpression word(QStringLiteral("^\\s*\\S+"));
    QString rest = line;
    for (int i = 0; i < n; ++i)
        rest.remove(word);
    return rest.trimmed();
}
} // namespace

// Many branches test the number of words along with the name. A known command with the wrong
// number therefore falls through to the "unknown command" answer at the end, unless its branch or
// helper has a usage text.
QString Service::command(const QString& line) {
    const QStringList w =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("err empty command");
    const QString name = w[0];
    if (name == QLatin1String("ping"))
        return QStringLiteral("ok");
    // A prefix test, so that pushbig, pushbin and pushsplit arrive here too; pushCommand tells
    // them apart and refuses other endings.
    if (name.startsWith(QLatin1String("push")))
        return pushCommand(w, line);
    if (name == QLatin1String("closecodes")) {
        QStringList codes;
        for (int c : clientCloseCodes)
            codes << QString::number(c);
        // Without any codes the trim removes the blank after "ok".
        return (QStringLiteral("ok ") + codes.join(QLatin1Char(' '))).trimmed();
    }
    if (name == QLatin1String("sockets") && w.size() == 2) {
        // The second number counts sockets ever accepted, the first those open now: "ok 1 3" means
        // that two of three are no longer open.
        const int accepted = w[1] == QLatin1String("*") ? std::accumulate(acceptedSockets.begin(),
                                                                          acceptedSockets.end(), 0)
                                                        : acceptedSockets.value(w[1]);
        return QStringLiteral("ok %1 %2").arg(socketsOf(w[1]).size()).arg(accepted);
    }
    if ((name == QLatin1String("drop") || name == QLatin1String("close")) && w.size() >= 2) {
        // The loop runs over a separate list, since ending a socket may take it out of sockets
        // meanwhile.
        const QList<WsConnection*> list = socketsOf(w[1]);
        for (WsConnection* s : list) {
            if (name == QLatin1String("drop"))
                s->drop();
            else
                s->closeClean(quint16(w.value(2, QStringLiteral("1001")).toUInt()));
        }
        return QStringLiteral("ok %1").arg(list.size());
    }
    if (name == QLatin1String("pongs") && w.size() == 2) {
        // Any word but "on" switches pongs off. The value is stored for sockets still to come,
        // which get it in socket(), and set on the open ones below.
        answerPings = w[1] == QLatin1String("on");
        for (WsConnection* s : socketsOf(QStringLiteral("*")))
            s->setAnswerPings(answerPings);
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("refuse") && w.size() >= 2) {
        bool numeric = false;
        const int status = w[1].toInt(&numeric);
        // The range applies to numbers alone; words are sorted out below.
        if (numeric && (status < 400 || status > 599))
            return QStringLiteral("err refuse on|hangup|off|<status 400-599> [retry-after]");
        // All three settings are replaced together, so hanging up and a refusal status are never
        // both active. "refuse 503 30" sets 503 with Retry-After 30, "refuse on" sets 403 without
        // one, and "off" or an unknown word ends both kinds of refusal.
        refuseStatus = numeric ? status : w[1] == QLatin1String("on") ? 403 : 0;
        hangUpSockets = w[1] == QLatin1String("hangup");
        // The rest of the line is taken whole because a Retry-After may be an HTTP date, which
        // contains blanks.
        refuseRetryAfter = numeric ? restAfter(line, 2).toLatin1() : QByteArray();
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("retryafter") && w.size() >= 2) {
        faultRetryAfter =
            w[1] == QLatin1String("none") ? QByteArray() : restAfter(line, 1).toLatin1();
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("admit") && w.size() == 2) {
        if (w[1] == QLatin1String("off")) {
            admission.SetLimit(0);
            return QStringLiteral("ok");
        }
        bool ok = false;
        // "5/s" loses its last two characters and gives 5. Without the "/s", ok stays false and
        // the command is refused.
        const int perSecond = w[1].endsWith(QLatin1String("/s")) ? w[1].chopped(2).toInt(&ok) : 0;
        // A limit of 0 is what "off" sets above, so "0/s" is refused rather than silently lifting
        // the limit.
        if (!ok || perSecond <= 0)
            return QStringLiteral("err admit <n>/s|off");
        admission.SetLimit(perSecond);
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("keepalive") && w.size() == 2) {
        // Takes effect for connections accepted from now on.
        keepAlive = w[1] == QLatin1String("on");
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("pagesize") && w.size() == 2) {
        // Negative numbers and text that is no number end as 0, which turns paging off.
        pageSize = qMax(0, w[1].toInt());
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("fault"))
        return faultCommand(w);
    if (name == QLatin1String("charset") && w.size() == 2) {
        charset = w[1] == QLatin1String("none") ? QByteArray() : w[1].toLatin1();
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("cert") && w.size() == 2) {
        // The position in this list is cast to CertFactory::Kind below, so the order must match
        // that enum.
        static const QStringList kinds = {QStringLiteral("normal"), QStringLiteral("otherhost"),
                                          QStringLiteral("untrusted")};
        const int kind = int(kinds.indexOf(w[1]));
        if (kind < 0)
            return QStringLiteral("err cert normal|otherhost|untrusted");
        // The downcast holds because listen() adds an entry to tlsServers only where it has just
        // made a QSslServer.
        for (QTcpServer* s : tlsServers)
            static_cast<QSslServer*>(s)->setSslConfiguration(
                certs.serverConfiguration(CertFactory::Kind(kind)));
        // Kept-alive connections carry the certificate they began with: the next requests
        // come on new connections that see the new one.
        for (const QPointer<HttpConnection>& c : std::as_const(httpConnections))
            if (c)
                c->hangUp();
        // The list covers all roles, so plain HTTP connections of the report host are hung up too;
        // connections accepted later are added again by listen().
        httpConnections.clear();
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("version") && w.size() == 3) {
        fixtures.setVersion(w[1], w[2]);
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("execoption") && w.size() >= 2) {
        // With no text after the name, the option is set to an empty string.
        fixtures.setExecOption(w[1], restAfter(line, 2));
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("release") && w.size() >= 3)
        return releaseCommand(w, restAfter(line, 3));
    if (name == QLatin1String("installer") && w.size() >= 2) {
        const QString path = restAfter(line, 1);
        // Checked now, so that a mistyped path shows in this answer and not first when the file is
        // wanted.
        if (!QFileInfo(path).isFile())
            return QStringLiteral("err no such file: ") + path;
        fixtures.setInstallerPath(path);
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("setstatus") && w.size() == 3)
        return fixtures.setOrderStatus(w[1], w[2]) ? QStringLiteral("ok")
                                                   : QStringLiteral("err no such order");
    if (name == QLatin1String("neworder") && w.size() >= 3 && w.size() <= 5)
        return fixtures.newOrder(w[1], w[2], w.value(3).toInt(), w.value(4))
                   ? QStringLiteral("ok")
                   : QStringLiteral("err no such order");
    if (name == QLatin1String("copyorders") && w.size() == 4)
        return fixtures.copyOrder(w[1], w[2], w[3].toInt()) ? QStringLiteral("ok")
                                                            : QStringLiteral("err no such order");
    if (name == QLatin1String("stream"))
        return streamCommand(w);
    if (name == QLatin1String("requests"))
        return QStringLiteral("ok ") + compact(requests);
    if (name == QLatin1String("reports"))
        return QStringLiteral("ok ") + compact(reports);
    if (name == QLatin1String("clear")) {
        // Records, reports and close codes start afresh, but the accepted totals of "sockets" go
        // on counting, so tests should compare them before and after.
        requests = QJsonArray();
        reports = QJsonArray();
        clientCloseCodes.clear();
        return QStringLiteral("ok");
    }
    if (name == QLatin1String("quit")) {
        // The quit waits for the event loop to get control again; by then this function has
        // returned its answer.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QStringLiteral("ok");
    }
    return QStringLiteral("err unknown command: ") + name;
}

// All forms answer with the number of open sockets the message was given to; 0 is still "ok".
QString Service::pushCommand(const QStringList& w, const QString& line) {
    // pushbig <shop|*> <bytes>: one text message of that size (a JSON object padded with
    // blanks), in fragments of at most 256 KiB, for the client's size limit.
    if (w[0] == QLatin1String("pushbig") && w.size() == 3) {
        // The opening text has 14 characters and the closing brace one more, so a minimum of 16
        // keeps the count of blanks below from going negative. It also catches a size that is no
        // number, which reads as 0.
        const qsizetype size = qMax<qsizetype>(16, w[2].toLongLong());
        QByteArray message = R"({"token":"big")";
        message += QByteArray(size - message.size() - 1, ' ') + '}';
        const QList<WsConnection*> list = socketsOf(w[1]);
        // The division rounds up: 262144 bytes make one fragment, 262145 make two.
        for (WsConnection* s : list)
            s->sendSplit(message, int((size + 256 * 1024 - 1) / (256 * 1024)));
        return QStringLiteral("ok %1").arg(list.size());
    }
    // push <shop|*> <message>, pushbin <shop|*> <message>, pushsplit <shop|*> <parts> <message>
    const bool split = w[0] == QLatin1String("pushsplit");
    // pushsplit needs one word more, the number of parts before the message.
    if ((w[0] != QLatin1String("push") && w[0] != QLatin1String("pushbin") && !split) ||
        w.size() < (split ? 4 : 3))
        return QStringLiteral("err push <shop> <message>");
    // Skips the command, the shop and, for pushsplit, the parts. The message comes from the raw
    // line because joining the words again would lose repeated blanks inside it.
    const QByteArray message = restAfter(line, split ? 3 : 2).toUtf8();
    const QList<WsConnection*> list = socketsOf(w[1]);
    for (WsConnection* s : list) {
        if (split)
            s->sendSplit(message, w[2].toInt());
        else if (w[0] == QLatin1String("pushbin"))
            s->sendBinary(message);
        else
            s->sendText(message);
    }
    return QStringLiteral("ok %1").arg(list.size());
}

QString Service::releaseCommand(const QStringList& w, const QString& value) {
    // release <program> <field> <value>: a field of the signed manifest; Expires also as
    // +seconds or -seconds from now.
    static const QStringList fields = {QStringLiteral("Product"),    QStringLiteral("Version"),
                                       QStringLiteral("ExecOption"), QStringLiteral("Serial"),
                                       QStringLiteral("Rollout"),    QStringLiteral("Expires"),
                                       QStringLiteral("Rollback"),   QStringLiteral("Replaces")};
    if (!fields.contains(w[2]))
        return QStringLiteral("err release <program> <field> <value>; fields: ") +
               fields.join(QLatin1Char(' '));
    QString text = value;
    static const QRegularExpression relative(QStringLiteral("^[+-]\\d+$"));
    if (w[2] == QLatin1String("Expires") && relative.match(value).hasMatch())
        text = QDateTime::currentDateTimeUtc()
                   .addSecs(value.toLongLong())
                   .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    fixtures.setVersionField(w[1], w[2], text);
    return QStringLiteral("ok ") + text;
}

QString Service::streamCommand(const QStringList& w) {
    // stream on <shop> [min-s] [max-s] | stream off | stream
    const QString usage = QStringLiteral("err stream on <shop> [min-s] [max-s] | stream off");
    // The bare command changes nothing; it tells whether a stream runs and for which shop.
    if (w.size() == 1)
        return stream.running() ? QStringLiteral("ok on ") + stream.shopId()
                                : QStringLiteral("ok off");
    if (w[1] == QLatin1String("off") && w.size() == 2) {
        stream.stop();
        return QStringLiteral("ok");
    }
    if (w[1] != QLatin1String("on") || w.size() < 3 || w.size() > 5)
        return usage;
    // An unknown shop would otherwise start a stream that keeps looking for sockets without making
    // an order.
    if (fixtures.shop(w[2]).isEmpty())
        return QStringLiteral("err no such shop: ") + w[2];
    // Both flags begin true so that an omitted interval counts as valid.
    bool minOk = true, maxOk = true;
    const double lo = w.size() > 3 ? w[3].toDouble(&minOk) : 15.0;
    // The default maximum follows a larger minimum: "stream on 7 5" gives 5 to 20 seconds, "stream
    // on 7 30" gives 30 to 30. A plain 20 would make the second fail the check below.
    const double hi = w.size() > 4 ? w[4].toDouble(&maxOk) : qMax(lo, 20.0);
    // At most a day: the milliseconds stay well inside an int.
    if (!minOk || !maxOk || lo < 0.1 || hi < lo || hi > 86400)
        return usage + QStringLiteral(" (0.1 <= min-s <= max-s <= 86400)");
    // On a stream already running this changes shop and intervals, with no "stream off" needed
    // before it.
    if (!stream.start(w[2], lo, hi))
        return QStringLiteral("err no stream templates (stream.json) in the fixtures");
    return QStringLiteral("ok");
}

QString Service::faultCommand(const QStringList& w) {
    // fault none | fault [n=<count>] [on=<scope>] <mode> [arg]
    if (w.size() == 2 && w[1] == QLatin1String("none")) {
        // The Retry-After for faulty answers has its own command, yet it goes with the rules, so
        // none is left over for the next test.
        faultRetryAfter.clear();
        faults.clear();
        return QStringLiteral("ok");
    }
    Fault f;
    int i = 1;
    // Options may come in either order, and the first word that is neither is the mode. "fault n=2
    // on=order status 500" gives remaining 2, scope "order", mode "status" and arg "500"; without
    // n=, remaining keeps its -1.
    for (; i < w.size(); ++i) {
        if (w[i].startsWith(QLatin1String("n=")))
            f.remaining = w[i].mid(2).toInt();
        else if (w[i].startsWith(QLatin1String("on=")))
            f.on = w[i].mid(3);
        else
            break;
    }
    // The first test catches a line of options with no mode after them.
    if (i >= w.size() || !kModes.contains(w[i]))
        return QStringLiteral("err fault [n=<count>] [on=<scope>] <mode> [arg]; modes: ") +
               kModes.join(QLatin1Char(' '));
    f.mode = w[i];
    if (kModesWithArg.contains(f.mode)) {
        // The value is a single word and is stored unchecked; words after it are ignored, as are
        // those after a mode that takes no value.
        if (i + 1 >= w.size())
            return QStringLiteral("err ") + f.mode + QStringLiteral(" needs a value");
        f.arg = w[i + 1].toLatin1();
    }
    // Added at the end, so an older rule that matches the same request goes before this one. Use
    // "fault none" first to replace rules instead of adding to them.
    faults.append(f);
    return QStringLiteral("ok");
}
