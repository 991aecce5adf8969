#include "common/Fakes.h"

#include <QCoreApplication>

IMessageBox::Answer FakeMessageBox::show(const QString& text, bool okCancel) {
    texts << text;
    if (!okCancel)
        return Ok;
    return answers.isEmpty() ? Cancel : answers.takeFirst();
}

void FakeClock::pause(int ms) {
    pauses << ms;
    current = current.addMSecs(ms);
    QCoreApplication::processEvents();
}
