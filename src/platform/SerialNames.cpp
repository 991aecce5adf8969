#include "platform/SerialNames.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace SerialNames {
QString ByIdFolder() {
    const QString folder = qEnvironmentVariable("BRIVANTA_SERIAL_BY_ID");
    return folder.isEmpty() ? QStringLiteral("/dev/serial/by-id") : folder;
}

QStringList ByIdPorts() {
    const QDir dir(ByIdFolder());
    QStringList out;
    // A link whose device is gone is left out: nothing answers there.
    for (const QString& name :
         dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo::exists(dir.filePath(name)))
            out << dir.filePath(name);
    return out;
}

QStringList StableFirst(const QStringList& others) {
    QStringList out = ByIdPorts();
    for (const QString& name : others)
        if (!out.contains(name))
            out << name;
    return out;
}

QString Identity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const dev_t id = S_ISCHR(st.st_mode) ? st.st_rdev : st.st_ino;
    QString text = QStringLiteral("%1:%2").arg(major(id)).arg(minor(id));
    // The same device number is handed to the next adapter plugged in: its stable name tells.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QString& link : ByIdPorts())
        if (QFileInfo(link).canonicalFilePath() == target)
            text += QLatin1Char(' ') + QFileInfo(link).fileName();
    return text;
}
} // namespace SerialNames
