#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The program's message boxes ("브리반타", on top, OK or OK/Cancel). Tests install a fake
// that answers at once instead of waiting for a user.
class IMessageBox {
public:
    enum Answer { Ok, Cancel };

    virtual ~IMessageBox() = default;
    virtual Answer show(const QString& text, bool okCancel) = 0;
    // A notice that needs no answer and is not shown again while one with the same text is
    // still on screen, so a failure that repeats does not pile boxes up.
    virtual void showNotice(const QString& text) { show(text, false); }
    // A notice that states a changing count: one box per key, whose text is replaced while it
    // is on screen instead of a second box opening.
    virtual void showCountNotice(const QString& key, const QString& text) {
        Q_UNUSED(key);
        showNotice(text);
    }
    // Replaces the text of the key's notice if it is on screen; opens nothing.
    virtual void updateCountNotice(const QString& key, const QString& text) {
        Q_UNUSED(key);
        Q_UNUSED(text);
    }
    // An OK/Cancel question that does not wait for its answer: answered runs later, never inside
    // this call. The default asks show() from the event loop.
    virtual void ask(const QString& text, std::function<void(Answer)> answered);
    // OK only, in the ordinary band (not above other programs), returning once OK is pressed.
    virtual void showAndWait(const QString& text) { show(text, false); }

    // The installed box; a silent one that answers Ok (Cancel to questions) when none is set.
    static IMessageBox* instance();
    static void setInstance(IMessageBox* box);
    // Questions of AskOkCancel on screen now, waiting for their answer (UI thread).
    static int QuestionsOpen();
    // Where the shorthands below write "MessageBox : " and the text (the program's trace), so
    // support can see later what the shop was told or asked.
    using TraceFn = void (*)(const QString& line);
    static void setTrace(TraceFn trace);
};

// Shorthands used throughout the program; each writes its text to the trace first.
void ShowMessage(const QString& text);
void ShowNotice(const QString& text);
void ShowAndWait(const QString& text);
void ShowCountNotice(const QString& key, const QString& text);
void UpdateCountNotice(const QString& key, const QString& text);
bool AskOkCancel(const QString& text);
// The question without a wait: answered(true for OK) runs later, unless context is gone by then.
void AskOkCancelLater(const QString& text, QObject* context, std::function<void(bool ok)> answered);
