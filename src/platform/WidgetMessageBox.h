#pragma once

#include "platform/IMessageBox.h"

// The desktop's message box: caption "브리반타", no icon, above all windows.
class WidgetMessageBox : public IMessageBox {
public:
    Answer show(const QString& text, bool okCancel) override;
};
