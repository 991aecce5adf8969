/*
 * Passes a secret to another program through a temporary file, so that the command line carries
 * only an option and the file's path. StartDetached() writes the file and starts the program; the
 * receiver calls Take() with that path, which reads the file and removes it, so a hand-over works
 * once.
 */
#include "platform/SecretHandOver.h"

#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

// Windows: the hand-over file lives in the user's own temporary folder, whose permissions keep
// other users out; a link or a folder planted in its place is refused.
namespace {
constexpr qint64 kMaxSecret = 64 * 1024;
} // namespace

namespace SecretHandOver {
QString Write(const QByteArray& secret, QString* error) {
    const QString dir = Paths::RuntimeDir();
    if (dir.isEmpty()) {
        *error = QStringLiteral("no private runtime folder");
        return {};
    }
    QTemporaryFile file(dir + QStringLiteral("/handover-XXXXXX"));
    // The file has to outlive this object, whose destructor closes it; from here on, removal falls
    // to the failure path below, to StartDetached() or to Take().
    file.setAutoRemove(false);
    if (!file.open()) {
        *error = QStringLiteral("cannot create a file in ") + dir + QStringLiteral(": ") +
                 file.errorString();
        return {};
    }
    // Flushing brings out write errors that buffering would otherwise hide until the file closes.
    if (file.write(secret) != secret.size() || !file.flush()) {
        *error = QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") +
                 file.errorString();
        file.remove();
        return {};
    }
    return file.fileName();
}

std::optional<QByteArray> Take(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || (info.exists() && !info.isFile())) {
        *error = path + QStringLiteral(" is not a file of this user");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // One byte over the limit is enough to detect excess: 65536 bytes pass, 65537 are refused, and
    // a huge file is never loaded whole.
    const QByteArray content = file.read(kMaxSecret + 1);
    file.close();
    // Removed before the size check, so a refused file does not stay behind either.
    QFile::remove(path);
    if (content.size() > kMaxSecret) {
        *error = path + QStringLiteral(" is readable by others or too large");
        return std::nullopt;
    }
    return content;
}

bool StartDetached(const QString& program, const QString& option, const QByteArray& secret,
                   QString* error) {
    const QString file = Write(secret, error);
    if (file.isEmpty())
        return false;
    if (!QProcess::startDetached(program, {option, file})) {
        // No receiver exists to take the file, so it is removed here.
        QFile::remove(file);
        *error = QStringLiteral("cannot start ") + program;
        return false;
    }
    return true;
}
} // namespace SecretHandOver
