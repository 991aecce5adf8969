// brivanta-shots <folder> [scene ...]: PNG screenshots of the program's windows, taken from
// the screen (run under Xvfb by scripts/screenshots.sh), so boxes on top are in them too.
#include "Scenes.h"

#include "platform/UiFonts.h"
#include "platform/WidgetMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTextStream>
#include <QWidget>

namespace {
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void closeBoxes(QWidget* keep) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != keep && w->isVisible())
            w->close();
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("BrivantaOrder"));
    QFont font = QApplication::font();
    font.setFamilies(UiFonts::MalgunFamilies());
    QApplication::setFont(font);
    WidgetMessageBox boxes;
    IMessageBox::setInstance(&boxes);

    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        err << "usage: brivanta-shots <folder> [scene ...]\n";
        return 2;
    }
    const QString folder = args.first();
    const QStringList wanted = args.mid(1);
    QDir().mkpath(folder);
    int taken = 0;
    for (const Scene& scene : AllScenes()) {
        if (!wanted.isEmpty() && !wanted.contains(scene.name))
            continue;
        IMessageBox::setInstance(scene.silentBoxes ? nullptr : &boxes);
        QWidget* w = scene.make();
        w->show();
        settle(400);
        scene.prepare(w);
        settle(600);
        // The window and whatever it opened on top of it.
        QRect r = w->frameGeometry();
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other->isVisible() && other->isWindow() && other->windowType() != Qt::ToolTip)
                r |= other->frameGeometry();
        // Some of what lies around a box that stands out of its window.
        if (r != w->frameGeometry())
            r = r.adjusted(-24, -24, 24, 24) & w->screen()->geometry();
        const QPixmap shot = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        const QString file = folder + QLatin1Char('/') + scene.name + QStringLiteral(".png");
        if (shot.isNull() || !shot.save(file)) {
            err << "brivanta-shots: cannot save " << file << "\n";
            return 1;
        }
        err << "brivanta-shots: " << file << "\n";
        ++taken;
        closeBoxes(w);
        delete w;
        settle(100);
    }
    IMessageBox::setInstance(nullptr);
    return taken > 0 ? 0 : 1;
}
