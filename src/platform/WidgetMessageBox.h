#pragma once

#include "platform/IMessageBox.h"

#include <QHash>
#include <QPointer>

class QMessageBox;

// The desktop's message box: caption "브리반타", no icon, above all windows.
class WidgetMessageBox : public IMessageBox {
public:
    Answer show(const QString& text, bool okCancel) override;
    void showNotice(const QString& text) override;

private:
    // Notices still on screen, by text.
    QHash<QString, QPointer<QMessageBox>> notices;
};
