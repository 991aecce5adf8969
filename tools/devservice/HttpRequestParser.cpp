/*
 * Turns the bytes received so far into a request in two steps. ParseHead waits for the blank line,
 * fills in the request line and headers and gives the body's start; ParseBody then picks its
 * framing from those headers, so it must come second and with the same request. Neither keeps
 * state between calls: after Incomplete the caller tries again with a longer buffer.
 */
#include "HttpRequestParser.h"

#include <QUrl>

namespace HttpRequestParser {
namespace {
Result refuse(Refusal* refusal, int status, const QByteArray& reason) {
    refusal->status = status;
    refusal->reason = reason;
    return Result::Failed;
}
} // namespace

Result ParseHead(const QByteArray& buffer, HttpRequest& req, qsizetype* bodyStart,
                 Refusal* refusal) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxHeaderBytes)
            return refuse(refusal, 431, "header too large");
        return Result::Incomplete;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return refuse(refusal, 400, "bad request line");
    req.method = first[0];
    // A request target has no scheme or host, so a fixed one is put before it for QUrl to split
    // path from query.
    const QUrl url(QStringLiteral("http://service") + QString::fromLatin1(first[1]));
    req.path = url.path(QUrl::FullyEncoded);
    req.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon or a name are skipped; a repeated header keeps its last value.
        if (colon > 0)
            req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    *bodyStart = end + 4;
    return Result::Complete;
}

Result ParseBody(const QByteArray& buffer, qsizetype bodyStart, HttpRequest& req,
                 Refusal* refusal) {
    // Chunked framing goes before any Content-Length.
    if (req.header("transfer-encoding").toLower().contains("chunked")) {
        QByteArray body;
        qsizetype pos = bodyStart;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return Result::Incomplete;
            bool ok = false;
            // Sizes are hexadecimal and an extension after ';' is dropped: "1a;x=y" reads as 26.
            const qsizetype size =
                buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            // Compared without adding: a size near the type's limit would overflow the sum.
            if (!ok || size < 0 || size > kMaxBodyBytes - body.size())
                return refuse(refusal, ok ? 413 : 400, "bad chunk");
            // The two 2s are the line ends after the size and after the data.
            if (buffer.size() < lineEnd + 2 + size + 2)
                return Result::Incomplete;
            if (size == 0) {
                // Trailers end with an empty line.
                const qsizetype trailerEnd = buffer.indexOf("\r\n", lineEnd + 2);
                if (trailerEnd < 0)
                    return Result::Incomplete;
                req.body = body;
                req.rest = buffer.mid(trailerEnd + 2);
                return Result::Complete;
            }
            body += buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    }
    bool ok = true;
    const QByteArray lengthText = req.header("content-length");
    const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    // Text that is no number gives 400, a number out of range 413.
    if (!ok || length < 0 || length > kMaxBodyBytes)
        return refuse(refusal, ok ? 413 : 400, "bad length");
    if (buffer.size() - bodyStart < length)
        return Result::Incomplete;
    req.body = buffer.mid(bodyStart, length);
    req.rest = buffer.mid(bodyStart + length);
    return Result::Complete;
}
} // namespace HttpRequestParser
