#pragma once

#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "platform/ISoundPlayer.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>

// Answers boxes at once and remembers what they said.
class FakeMessageBox : public IMessageBox {
public:
    FakeMessageBox() { IMessageBox::setInstance(this); }
    ~FakeMessageBox() override { IMessageBox::setInstance(nullptr); }
    Answer show(const QString& text, bool okCancel) override;
    void showNotice(const QString& text) override;
    void showCountNotice(const QString& key, const QString& text) override;
    void updateCountNotice(const QString& key, const QString& text) override;
    // A question that does not wait is answered from the event loop, as a shop would answer.
    void ask(const QString& text, std::function<void(Answer)> answered) override;

    // Answers used in turn for the next questions; Cancel once they run out.
    void setNextAnswer(Answer a) { answers.append(a); }
    // When set, answers questions instead: it runs while the question is on screen.
    std::function<Answer(const QString&)> onQuestion;
    // The user closes the notices on screen.
    void closeNotices() {
        openNotices.clear();
        countNotices.clear();
    }
    QStringList texts;
    QStringList openNotices;
    // The notices of a changing count on screen, by key, with their text now.
    QHash<QString, QString> countNotices;

private:
    QList<Answer> answers;
};

// Remembers what would have been heard: "once:<file>", "loop:<file>", "stop".
class FakeSoundPlayer : public ISoundPlayer {
public:
    FakeSoundPlayer() { ISoundPlayer::setInstance(this); }
    ~FakeSoundPlayer() override { ISoundPlayer::setInstance(nullptr); }
    void playOnce(const QString& file) override { calls << "once:" + file; }
    void playLoop(const QString& file) override { calls << "loop:" + file; }
    void stop() override { calls << QStringLiteral("stop"); }
    QStringList calls;
};

// A clock whose time is set by the test; pauses are recorded and pass at once (the event loop
// still runs once, as a real pause lets it), timer intervals are recorded and divided by scale.
class FakeClock : public IClock {
public:
    explicit FakeClock(int scale = 1) : scale(scale) { IClock::setInstance(this); }
    ~FakeClock() override { IClock::setInstance(nullptr); }
    QDateTime now() const override { return current; }
    void pause(int ms) override;
    int timerInterval(int ms) const override {
        intervals << ms;
        return ms / scale > 0 ? ms / scale : 1;
    }
    // A fixed seed: the drawn waits of a run repeat.
    QRandomGenerator& random() override { return generator; }

    QDateTime current = QDateTime::currentDateTime();
    QRandomGenerator generator{20261215};
    QList<int> pauses;
    // The intervals asked for, before scaling.
    mutable QList<int> intervals;
    int scale = 1;
};
