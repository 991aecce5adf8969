#include "platform/WidgetMessageBox.h"

#include "platform/MessageDialog.h"

// A notice needs no answer: it stays on screen without holding up order handling, so the
// next orders still print while nobody is at the counter.
MessageDialog* WidgetMessageBox::showWithoutWaiting(const QString& text) {
    auto* box = new MessageDialog(caption, text, false, true, owned);
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->show();
    return box;
}

// Without okCancel, Ok comes back at once, before anyone has read the text.
IMessageBox::Answer WidgetMessageBox::show(const QString& text, bool okCancel) {
    if (!okCancel) {
        showWithoutWaiting(text);
        return Ok;
    }
    MessageDialog box(caption, text, true, true, owned);
    return box.exec() == QDialog::Accepted ? Ok : Cancel;
}

void WidgetMessageBox::ask(const QString& text, std::function<void(Answer)> answered) {
    // On screen like a notice, so nothing waits in a nested event loop for the shop's answer.
    auto* box = new MessageDialog(caption, text, true, true, owned);
    QObject::connect(box, &QDialog::finished, box,
                     [box, answered = std::move(answered)](int result) {
                         box->deleteLater();
                         answered(result == QDialog::Accepted ? Ok : Cancel);
                     });
    box->show();
}

void WidgetMessageBox::showNotice(const QString& text) {
    const QPointer<MessageDialog> open = notices.value(text);
    // The pointer turns null when the box is deleted; isVisible() covers one closed but not yet
    // deleted. Either way a new box replaces the entry.
    if (open && open->isVisible())
        return;
    notices.insert(text, showWithoutWaiting(text));
}

void WidgetMessageBox::showCountNotice(const QString& key, const QString& text) {
    const QPointer<MessageDialog> open = countNotices.value(key);
    if (open && open->isVisible()) {
        open->SetText(text);
        return;
    }
    countNotices.insert(key, showWithoutWaiting(text));
}

// A box that was closed is not opened again for a new count.
void WidgetMessageBox::updateCountNotice(const QString& key, const QString& text) {
    const QPointer<MessageDialog> open = countNotices.value(key);
    if (open && open->isVisible())
        open->SetText(text);
}

void WidgetMessageBox::showAndWait(const QString& text) {
    MessageDialog box(caption, text, false, false, owned);
    box.exec();
}
