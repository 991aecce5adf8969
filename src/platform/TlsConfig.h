#pragma once

#include <QSslConfiguration>

// TLS for every connection to the service: TLS 1.2 and newer, the system's roots plus the
// certificates of BRIVANTA_EXTRA_CA. Certificate and host-name checks stay on.
namespace TlsConfig {
QSslConfiguration ServiceConfiguration();
}
