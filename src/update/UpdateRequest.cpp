/*
 * Checks an address and builds the request for it as two separate steps.
 */
#include "update/UpdateRequest.h"

#include "platform/TlsConfig.h"

namespace UpdateRequest {
bool IsAllowed(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Does not call IsAllowed, so the caller has to check the address first.
QNetworkRequest Make(const QUrl& url) {
    QNetworkRequest request(url);
    request.setSslConfiguration(TlsConfig::ServiceConfiguration());
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}
} // namespace UpdateRequest
