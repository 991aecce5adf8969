#pragma once

#include "platform/WidgetMessageBox.h"

// Relvane's message box: title "자동업데이트", no owner, waits for OK, since the program ends
// right after it.
class UpdaterMessageBox : public WidgetMessageBox {
public:
    UpdaterMessageBox() : WidgetMessageBox(QStringLiteral("자동업데이트"), false) {}
    Answer show(const QString& text, bool okCancel) override;
};
