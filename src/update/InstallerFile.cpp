#include "update/InstallerFile.h"

#include "platform/ExclusiveFile.h"

namespace InstallerFile {
bool Create(const QString& path, QFile* file, QString* error) {
    return ExclusiveFile::Create(path, file, error);
}
} // namespace InstallerFile
