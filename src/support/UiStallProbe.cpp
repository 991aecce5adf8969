/*
 * Times the code of nested event dispatches and traces stretches that exceed the limit.
 * FDispatches holds the dispatches under way, and a single stretch is timed for the innermost.
 * Enter, Leave and Blocking close the running stretch; Enter, Leave and Awake may start the next.
 * Each Enter needs its Leave, or later time is charged to the wrong receiver.
 */
#include "support/UiStallProbe.h"

#include "support/uDebugWin.h"

#include <QMetaEnum>
#include <QObject>

TUiStallProbe::TUiStallProbe(int limitMs) : FLimitNs(qint64(limitMs) * 1000000) {
    FClock.start();
    FDispatches.reserve(16);
}

void TUiStallProbe::Enter(QObject* receiver, const QEvent* event) {
    const qint64 now = FClock.nsecsElapsed();
    // Has to come before the push, because the time so far belongs to the outer dispatch, still
    // last in the list.
    endStretch(now);
    // Described now: a receiver may delete itself while it handles the event.
    const QObject* parent = receiver ? receiver->parent() : nullptr;
    FDispatches.push_back({event->type(),
                           receiver ? receiver->metaObject()->className() : "nothing",
                           parent ? parent->metaObject()->className() : nullptr,
                           receiver ? receiver->objectName() : QString()});
    FRunning = true;
    FStart = now;
}

void TUiStallProbe::Leave() {
    const qint64 now = FClock.nsecsElapsed();
    // Closed before the pop for the same reason. A handler that runs 60 ms, dispatches an event
    // taking 80 ms and runs another 60 ms is three stretches, none above a limit of 100 ms.
    endStretch(now);
    if (!FDispatches.empty())
        FDispatches.pop_back();
    // The dispatch around it (if any) goes on with its own code.
    FRunning = !FDispatches.empty();
    FStart = now;
}

void TUiStallProbe::Blocking() {
    endStretch(FClock.nsecsElapsed());
    FRunning = false;
}

void TUiStallProbe::Awake() {
    // A loop that only looked for events (processEvents) did not wait: the stretch goes on.
    if (FRunning || FDispatches.empty())
        return;
    FRunning = true;
    FStart = FClock.nsecsElapsed();
}

void TUiStallProbe::endStretch(qint64 now) {
    if (FRunning && now - FStart > FLimitNs && !FDispatches.empty())
        note(now - FStart, FDispatches.back());
}

void TUiStallProbe::note(qint64 ns, const Dispatch& d) const {
    // Skips building the text when the trace is off.
    if (!TDebugWindow::IsActive())
        return;
    // Null for event types without a name in the enum, such as an application's own; the number is
    // shown instead.
    const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(d.type);
    QString line = QStringLiteral("UiStall : %1 ms in %2 to %3")
                       .arg(ns / 1000000)
                       .arg(typeName ? QString::fromLatin1(typeName) : QString::number(d.type),
                            QString::fromLatin1(d.receiverClass));
    if (!d.name.isEmpty())
        line += QStringLiteral(" \"") + d.name + QLatin1Char('"');
    if (d.parentClass)
        line += QStringLiteral(" of ") + QString::fromLatin1(d.parentClass);
    TDebugWindow::Add(line);
}
