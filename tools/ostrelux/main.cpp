// Ostrelux <address>: the order browser. It hands the shop's order list to the desktop's
// default browser and stays as a small window the notifier brings to the front.
#include "OstreluxWindow.h"

#include "platform/ProgramOptions.h"
#include "platform/UiFonts.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    const ProgramUsage usage{
        "Ostrelux", "Ostrelux HTTPS-ADDRESS\n",
        "The order browser: opens the shop's order list at HTTPS-ADDRESS in the\n"
        "desktop's browser and stays as a small window.\n"};
    if (const auto rc = AnswerProgramOptions(argc, argv, usage))
        return *rc;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ostrelux"));
    QFont font = QApplication::font();
    font.setFamilies(UiFonts::MalgunFamilies());
    QApplication::setFont(font);

    const QStringList args = app.arguments().mid(1);
    const QUrl address(args.value(0), QUrl::StrictMode);
    // Only the service's https pages: anything else handed to the desktop could open a file or
    // a program.
    if (args.size() != 1 || !address.isValid() || address.scheme() != QLatin1String("https")) {
        QTextStream(stderr) << "Ostrelux: expected one https address\n";
        return 2;
    }
    Tfm_Ostrelux window(address);
    window.show();
    window.OpenAddress();
    return app.exec();
}
