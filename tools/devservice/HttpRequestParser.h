#pragma once

#include "HttpMessage.h"

#include <QByteArray>

// Reads one HTTP/1.1 request from the bytes a connection has received so far, apart from the
// socket so that it can be tested and fuzzed alone.
namespace HttpRequestParser {
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

enum class Result { Incomplete, Complete, Failed };

// Why a request was refused: the answer's status and text.
struct Refusal {
    int status = 0;
    QByteArray reason;
};

// The request line and headers at the start of buffer into req; *bodyStart is where the body
// begins once the head is complete.
Result ParseHead(const QByteArray& buffer, HttpRequest& req, qsizetype* bodyStart,
                 Refusal* refusal);
// The body (Content-Length or chunked) that starts at bodyStart into req.body, and what
// follows it into req.rest.
Result ParseBody(const QByteArray& buffer, qsizetype bodyStart, HttpRequest& req, Refusal* refusal);
} // namespace HttpRequestParser
