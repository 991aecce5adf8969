#pragma once

#include <QNetworkRequest>
#include <QUrl>

// A GET to the update host: https only, verified TLS 1.2 or newer, no redirect to a less safe
// address, and given up after a stretch without any data.
namespace UpdateRequest {
constexpr int kTransferTimeoutMs = 30000;
bool IsAllowed(const QUrl& url);
QNetworkRequest Make(const QUrl& url);
} // namespace UpdateRequest
