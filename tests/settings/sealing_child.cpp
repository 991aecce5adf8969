// A program that seals or opens one value the way the notifier does, in a process of its own so
// that each run looks for the keyring afresh: "seal TEXT" prints the stored form, "open STORED"
// the value. Its error log is the notifier's.
#include "settings/ProtectedValue.h"
#include "support/ErrorManager.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    TErrorManager::UseErrorManager();
    QTextStream out(stdout);
    if (args[1] == QLatin1String("seal"))
        out << ProtectedValue::Protect(args[2]) << "\n";
    else if (args[1] == QLatin1String("open"))
        out << ProtectedValue::Unprotect(args[2]) << "\n";
    else
        return 2;
    return 0;
}
