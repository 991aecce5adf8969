#include "platform/IMessageBox.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <utility>

namespace {
class SilentMessageBox : public IMessageBox {
public:
    // With nobody to answer, a question counts as refused: AskOkCancel() gets Cancel and returns
    // false.
    Answer show(const QString&, bool okCancel) override { return okCancel ? Cancel : Ok; }
};

SilentMessageBox silentBox;
std::atomic<IMessageBox*> installed{nullptr};
std::atomic<int> questionsOpen{0};
std::atomic<IMessageBox::TraceFn> traceFn{nullptr};

void trace(const QString& text) {
    if (const IMessageBox::TraceFn fn = traceFn.load())
        fn(QStringLiteral("MessageBox : ") + text);
}
} // namespace

IMessageBox* IMessageBox::instance() {
    IMessageBox* box = installed.load();
    return box ? box : &silentBox;
}

// Only the pointer is kept, so the box must outlive its use here; nullptr brings the silent box
// back.
void IMessageBox::setInstance(IMessageBox* box) {
    installed.store(box);
}

int IMessageBox::QuestionsOpen() {
    return questionsOpen.load();
}

void IMessageBox::setTrace(TraceFn fn) {
    traceFn.store(fn);
}

void ShowMessage(const QString& text) {
    trace(text);
    IMessageBox::instance()->show(text, false);
}

void ShowNotice(const QString& text) {
    trace(text);
    IMessageBox::instance()->showNotice(text);
}

void ShowCountNotice(const QString& key, const QString& text) {
    trace(text);
    IMessageBox::instance()->showCountNotice(key, text);
}

void UpdateCountNotice(const QString& key, const QString& text) {
    // Not traced, unlike the notice's first showing.
    IMessageBox::instance()->updateCountNotice(key, text);
}

void ShowAndWait(const QString& text) {
    trace(text);
    IMessageBox::instance()->showAndWait(text);
}

bool AskOkCancel(const QString& text) {
    trace(text);
    ++questionsOpen;
    // The destructor lowers the count once show() has its answer, also when show() throws.
    struct Closed {
        ~Closed() { --questionsOpen; }
    } closed;
    return IMessageBox::instance()->show(text, true) == IMessageBox::Ok;
}

void IMessageBox::ask(const QString& text, std::function<void(Answer)> answered) {
    QTimer::singleShot(
        0, [this, text, answered = std::move(answered)] { answered(show(text, true)); });
}

void AskOkCancelLater(const QString& text, QObject* context, std::function<void(bool)> answered) {
    trace(text);
    ++questionsOpen;
    const QPointer<QObject> guard(context);
    IMessageBox::instance()->ask(text,
                                 [guard, answered = std::move(answered)](IMessageBox::Answer a) {
                                     --questionsOpen;
                                     if (guard && answered)
                                         answered(a == IMessageBox::Ok);
                                 });
}
