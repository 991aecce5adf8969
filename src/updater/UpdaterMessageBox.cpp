/*
 * Waits on plain messages and answers Ok; OK/Cancel questions go to the base class.
 */
#include "updater/UpdaterMessageBox.h"

IMessageBox::Answer UpdaterMessageBox::show(const QString& text, bool okCancel) {
    if (!okCancel) {
        showAndWait(text);
        return Ok;
    }
    return WidgetMessageBox::show(text, true);
}
