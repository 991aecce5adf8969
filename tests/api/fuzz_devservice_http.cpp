// libFuzzer target: the development service's request reader, on the bytes a client sends. The
// input is read as its connection reads it: whole, and again as it arrives in two pieces, then
// each request that follows on a kept-alive connection. A crash, a sanitizer report, or
// a request that reads otherwise when it comes in pieces is a finding.
#include "HttpRequestParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
using HttpRequestParser::Result;

// Reads one request from what has arrived so far, as HttpConnection does.
Result readOne(const QByteArray& buffer, HttpRequest& req) {
    req = HttpRequest();
    qsizetype bodyStart = 0;
    HttpRequestParser::Refusal refusal;
    const Result head = HttpRequestParser::ParseHead(buffer, req, &bodyStart, &refusal);
    if (head != Result::Complete)
        return head;
    return HttpRequestParser::ParseBody(buffer, bodyStart, req, &refusal);
}

bool same(const HttpRequest& a, const HttpRequest& b) {
    return a.method == b.method && a.path == b.path && a.query == b.query &&
           a.headers == b.headers && a.body == b.body;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    HttpRequest whole;
    const Result result = readOne(buffer, whole);
    // A request complete in the first piece is the one the whole input gives.
    HttpRequest first;
    if (readOne(buffer.left(buffer.size() / 2), first) == Result::Complete &&
        (result != Result::Complete || !same(first, whole)))
        std::abort();
    if (result != Result::Complete)
        return 0;
    // The requests that follow on a kept-alive connection.
    HttpRequest next = whole;
    for (int i = 0; i < 16 && !next.rest.isEmpty(); ++i) {
        const QByteArray rest = next.rest;
        if (rest.size() >= buffer.size())
            std::abort();
        buffer = rest;
        if (readOne(buffer, next) != Result::Complete)
            break;
    }
    return 0;
}
