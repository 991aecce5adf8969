#include "platform/WidgetMessageBox.h"

#include <QMessageBox>

IMessageBox::Answer WidgetMessageBox::show(const QString& text, bool okCancel) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("브리반타"), text,
                    okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Ok ? Ok : Cancel;
}
