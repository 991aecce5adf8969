#include "updater/UpdaterMessageBox.h"

#include <QMessageBox>

IMessageBox::Answer UpdaterMessageBox::show(const QString& text, bool okCancel) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("자동업데이트"), text,
                    okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Ok : Cancel;
}
