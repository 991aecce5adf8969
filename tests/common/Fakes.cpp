/*
 * Records box texts for a test to read and takes answers to questions from onQuestion if set, else
 * from the queue, else Cancel. The clock moves its own time forward instead of sleeping.
 */
#include "common/Fakes.h"

#include <QCoreApplication>
#include <QTimer>

IMessageBox::Answer FakeMessageBox::show(const QString& text, bool okCancel) {
    texts << text;
    if (!okCancel)
        return Ok;
    if (onQuestion)
        return onQuestion(text);
    return answers.isEmpty() ? Cancel : answers.takeFirst();
}

void FakeMessageBox::ask(const QString& text, std::function<void(Answer)> answered) {
    texts << text;
    // onQuestion and the queue are read when the timer fires, not now, so an answer queued after
    // this call still counts.
    QTimer::singleShot(0, [this, text, answered = std::move(answered)] {
        answered(onQuestion ? onQuestion(text) : answers.isEmpty() ? Cancel : answers.takeFirst());
    });
}

void FakeMessageBox::showNotice(const QString& text) {
    if (openNotices.contains(text))
        return;
    openNotices << text;
    texts << text;
}

void FakeMessageBox::showCountNotice(const QString& key, const QString& text) {
    if (!countNotices.contains(key))
        texts << text;
    countNotices.insert(key, text);
}

void FakeMessageBox::updateCountNotice(const QString& key, const QString& text) {
    if (countNotices.contains(key))
        countNotices.insert(key, text);
}

void FakeClock::pause(int ms) {
    pauses << ms;
    // Time moves first, so handlers run by processEvents already see the later time.
    current = current.addMSecs(ms);
    QCoreApplication::processEvents();
}
