#include "platform/WidgetMessageBox.h"

#include <QMessageBox>

namespace {
QMessageBox* makeBox(const QString& text, bool okCancel) {
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("브리반타"), text,
                        okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

// A notice needs no answer: it stays on screen without holding up order handling, so the
// next orders still print while nobody is at the counter.
QMessageBox* showWithoutWaiting(const QString& text) {
    QMessageBox* box = makeBox(text, false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}
} // namespace

IMessageBox::Answer WidgetMessageBox::show(const QString& text, bool okCancel) {
    if (!okCancel) {
        showWithoutWaiting(text);
        return Ok;
    }
    QMessageBox* box = makeBox(text, true);
    const Answer answer = box->exec() == QMessageBox::Ok ? Ok : Cancel;
    delete box;
    return answer;
}

void WidgetMessageBox::showNotice(const QString& text) {
    const QPointer<QMessageBox> open = notices.value(text);
    if (open && open->isVisible())
        return;
    notices.insert(text, showWithoutWaiting(text));
}
