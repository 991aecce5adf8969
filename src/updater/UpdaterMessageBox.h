#pragma once

#include "platform/IMessageBox.h"

// Relvane's message box: title "자동업데이트", no owner, waits for OK, since the program ends
// right after it.
class UpdaterMessageBox : public IMessageBox {
public:
    Answer show(const QString& text, bool okCancel) override;
};
