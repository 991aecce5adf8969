#pragma once

#include <QString>

// The program's message boxes ("브리반타", on top, OK or OK/Cancel). Tests install a fake
// that answers at once instead of waiting for a user.
class IMessageBox {
public:
    enum Answer { Ok, Cancel };

    virtual ~IMessageBox() = default;
    virtual Answer show(const QString& text, bool okCancel) = 0;

    // The installed box; a silent one that answers Ok (Cancel to questions) when none is set.
    static IMessageBox* instance();
    static void setInstance(IMessageBox* box);
};

// Shorthands used throughout the program.
inline void ShowMessage(const QString& text) { IMessageBox::instance()->show(text, false); }
inline bool AskOkCancel(const QString& text) {
    return IMessageBox::instance()->show(text, true) == IMessageBox::Ok;
}
