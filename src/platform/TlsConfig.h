#pragma once

#include <QSslConfiguration>

// TLS for every connection to the service: TLS 1.2 and newer, the system's roots plus the
// certificates of BRIVANTA_EXTRA_CA. Certificate and host-name checks stay on.
namespace TlsConfig {
QSslConfiguration ServiceConfiguration();
// Reads the roots on a thread of its own, so the first exchange finds them ready instead of
// reading them on the UI thread (a tenth of a second with BRIVANTA_EXTRA_CA set).
void Prepare();
} // namespace TlsConfig
