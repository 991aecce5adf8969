#pragma once

#include "platform/IMessageBox.h"

#include <QHash>
#include <QPointer>

class MessageDialog;

// The desktop's message box: caption "브리반타", no icon, in front of every window.
class WidgetMessageBox : public IMessageBox {
public:
    explicit WidgetMessageBox(const QString& caption = QStringLiteral("브리반타"),
                              bool owned = true)
        : caption(caption), owned(owned) {}
    Answer show(const QString& text, bool okCancel) override;
    void showNotice(const QString& text) override;
    void showAndWait(const QString& text) override;
    void ask(const QString& text, std::function<void(Answer)> answered) override;
    void showCountNotice(const QString& key, const QString& text) override;
    void updateCountNotice(const QString& key, const QString& text) override;

private:
    MessageDialog* showWithoutWaiting(const QString& text);

    QString caption;
    bool owned;
    // Notices still on screen, by text.
    QHash<QString, QPointer<MessageDialog>> notices;
    // Notices of a changing count still on screen, by key.
    QHash<QString, QPointer<MessageDialog>> countNotices;
};
