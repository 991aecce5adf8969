#include "platform/WidgetMessageBox.h"

#include <QMessageBox>

IMessageBox::Answer WidgetMessageBox::show(const QString& text, bool okCancel) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("브리반타"), text,
                                okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (!okCancel) {
        // A notice needs no answer: it stays on screen without holding up order handling,
        // so the next orders still print while nobody is at the counter.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return Ok;
    }
    const Answer answer = box->exec() == QMessageBox::Ok ? Ok : Cancel;
    delete box;
    return answer;
}
