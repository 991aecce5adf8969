#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace TestUtil {
bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
bool setModified(const QString& path, const QDateTime& when);
// Makes the file another user's where the tests may (as root on Linux); where they may not, it
// stays ours and this is no failure. False when the change failed.
bool giveAway(const QString& path);
// Runs the event loop until cond holds or timeoutMs passes; returns cond().
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 10000);
// A fresh folder under TMPDIR.
QString makeTempDir(const QString& name);
// The build folder's program of that name (tools, the notifier).
QString binary(const QString& relativePath);
QString dataFile(const QString& name);
// An order event as the order socket sends it.
QByteArray orderEvent(const QString& token, const QString& status = QStringLiteral("ORDER"),
                      const QString& type = QStringLiteral("order"),
                      const QString& orderType = QStringLiteral("DELIVERY"));
// The development service's sign-in: the phone after "010-", and the code it accepts.
inline const QString kSignInPhone = QStringLiteral("12345678");
inline const QString kSignInCode = QStringLiteral("1234");
// setting.ini of a shop that signed in before with automatic sign-in on: that phone and code
// (or another code); extra follows in [SET].
QString storedSignInIni(const QString& extra = QString(), const QString& code = kSignInCode);
// The error logs (*.log) of that folder, one after another.
QString errorLog(const QString& folder);
// A user session of its own under root: the folders config, data, runtime (owner only) and
// tmp, and this process's environment pointed at them, without BRIVANTA_DEBUG.
QProcessEnvironment sessionEnvironment(const QString& root);
// Running copies of program (its path) started with that session's runtime folder.
QList<qint64> runningCopies(const QString& program, const QString& root);
} // namespace TestUtil
