/*
 * Keeps the program's start at login in one small desktop entry file, at the place path() gives.
 * write() stores the command, or a hidden entry when there is none; readExec() parses the same
 * file and gives that command back, or an empty string.
 */
#include "platform/AutoStartEntry.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace AutoStartEntry {
QString path() {
    return Paths::AppDataDir() + QStringLiteral("/autostart/BrivantaOrder.desktop");
}

bool write(const QString& exec, QString* error) {
    const QString file = path();
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        *error = QStringLiteral("cannot create %1").arg(QFileInfo(file).absolutePath());
        return false;
    }
    QByteArray text = "[Desktop Entry]\nType=Application\nName=BrivantaOrder\nExec=";
    text += exec.toUtf8();
    text += "\n";
    if (exec.isEmpty())
        text += "Hidden=true\n";
    // The text goes to a temporary file that replaces the entry only on commit(), so a failed
    // write leaves the old entry whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

QString readExec() {
    QFile in(path());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QString exec;
    bool hidden = false;
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys of other groups, such as an action's own Exec, must not count.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        if (line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5).trimmed();
        else if (line.startsWith(QLatin1String("Hidden=")))
            hidden = line.mid(7).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return hidden ? QString() : exec;
}
} // namespace AutoStartEntry
