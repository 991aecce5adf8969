#include "platform/IMessageBox.h"

#include <atomic>

namespace {
class SilentMessageBox : public IMessageBox {
public:
    Answer show(const QString&, bool okCancel) override { return okCancel ? Cancel : Ok; }
};

SilentMessageBox silentBox;
std::atomic<IMessageBox*> installed{nullptr};
std::atomic<int> questionsOpen{0};
} // namespace

IMessageBox* IMessageBox::instance() {
    IMessageBox* box = installed.load();
    return box ? box : &silentBox;
}

void IMessageBox::setInstance(IMessageBox* box) {
    installed.store(box);
}

int IMessageBox::QuestionsOpen() {
    return questionsOpen.load();
}

bool AskOkCancel(const QString& text) {
    ++questionsOpen;
    struct Closed {
        ~Closed() { --questionsOpen; }
    } closed;
    return IMessageBox::instance()->show(text, true) == IMessageBox::Ok;
}
