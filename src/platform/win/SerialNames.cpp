#include "platform/SerialNames.h"

// Windows names a port after its device (COM3 stays with its adapter), so the names the
// system lists are the stable ones.
namespace SerialNames {
QString ByIdFolder() {
    return {};
}

QStringList ByIdPorts() {
    return {};
}

QStringList StableFirst(const QStringList& others) {
    return others;
}

// The system keeps a port's name with its device: the name is what tells two apart.
QString Identity(const QString& path) {
    return path;
}
} // namespace SerialNames
