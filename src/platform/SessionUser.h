#pragma once

#include <QString>

// This desktop user, as a text that names per-user local sockets.
namespace SessionUser {
QString Id();
}
