#include "settings/ProtectedValue.h"

#include "platform/SystemSeal.h"
#include "support/uDebugWin.h"

// Where the system seals values for its user (DPAPI on Windows): "dpapi:" + base64 of the
// system's sealed bytes. A value sealed elsewhere ("enc1:", a key of another system) cannot be
// opened here and reads as empty, as a value under a lost key does.
namespace {
const QLatin1String Prefix("dpapi:");
const QLatin1String KeyPrefix("enc1:");

void logError(const QString& what) {
    TDebugWindow::Add(QStringLiteral("ProtectedValue err : ") + what);
}
} // namespace

namespace ProtectedValue {
bool IsProtected(const QString& stored) {
    return stored.startsWith(Prefix) || stored.startsWith(KeyPrefix);
}

QString Protect(const QString& plain) {
    if (plain.isEmpty())
        return {};
    QByteArray sealed;
    QString error;
    if (!SystemSeal::Seal(plain.toUtf8(), &sealed, &error)) {
        logError(QStringLiteral("a value cannot be sealed: ") + error);
        return {};
    }
    return Prefix + QString::fromLatin1(sealed.toBase64());
}

QString Unprotect(const QString& stored) {
    if (!IsProtected(stored))
        return stored;
    if (!stored.startsWith(Prefix)) {
        logError(QStringLiteral("a stored value was sealed on another system and cannot be "
                                "opened here"));
        return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        logError(QStringLiteral("a stored value is damaged"));
        return {};
    }
    QByteArray plain;
    QString error;
    if (!SystemSeal::Open(decoded.decoded, &plain, &error)) {
        // Another user's or another machine's value, or damaged; the content is never logged.
        logError(QStringLiteral("a stored value cannot be opened (other user or damaged): ") +
                 error);
        return {};
    }
    return QString::fromUtf8(plain);
}
} // namespace ProtectedValue
