#pragma once

#include <stdexcept>
#include <string>

// The program's own error types. The exception capture skips the classes that stand for
// expected, routine failures (a bad number, a file that cannot be created, a failed system
// call, the usual network failures); every other class is reported.
struct ConvertError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct FileCreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct OSError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct HttpReplyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ConnectionClosedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ConnectTimeoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ReadTimeoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct NotConnectedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct NotASocketError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure that is worth a report (a division by zero in our own arithmetic, say).
struct ZeroDivideError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
