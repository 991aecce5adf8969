// Ostrelux --address-file FILE: the order browser. It hands the shop's order list to the desktop's
// default browser and stays as a small window the notifier brings to the front.
#include "OstreluxWindow.h"

#include "platform/ProcessPrivacy.h"
#include "platform/ProgramOptions.h"
#include "platform/SecretHandOver.h"
#include "platform/UiFonts.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    ProcessPrivacy::Apply();
    const ProgramUsage usage{
        "Ostrelux",
        "Ostrelux --address-file FILE\n",
        "The order browser: opens the shop's order list in the desktop's browser and stays as\n"
        "a small window. The https address is read from FILE (this user's alone, mode 0600),\n"
        "which is then deleted: it carries the shop's access code, which a command line would\n"
        "show to every local user.\n",
        {},
        {QStringLiteral("--address-file")}};
    if (const auto rc = AnswerProgramOptions(argc, argv, usage))
        return *rc;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ostrelux"));
    QFont font = QApplication::font();
    font.setFamilies(UiFonts::MalgunFamilies());
    QApplication::setFont(font);

    QStringList args = app.arguments().mid(1);
    const QString joined = QStringLiteral("--address-file=");
    if (args.size() == 1 && args[0].startsWith(joined))
        args = QStringList{joined.chopped(1), args[0].mid(joined.size())};
    if (args.size() != 2 || args[0] != QLatin1String("--address-file")) {
        QTextStream(stderr) << "Ostrelux: expected --address-file FILE\n";
        return 2;
    }
    QString error;
    const std::optional<QByteArray> text = SecretHandOver::Take(args[1], &error);
    if (!text) {
        QTextStream(stderr) << "Ostrelux: " << error << "\n";
        return 2;
    }
    const QUrl address(QString::fromUtf8(text->trimmed()), QUrl::StrictMode);
    // Only the service's https pages: anything else handed to the desktop could open a file or
    // a program.
    if (!address.isValid() || address.scheme() != QLatin1String("https")) {
        QTextStream(stderr) << "Ostrelux: expected one https address\n";
        return 2;
    }
    Tfm_Ostrelux window(address);
    window.show();
    window.OpenAddress();
    return app.exec();
}
