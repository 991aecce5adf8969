#pragma once

#include "support/UiStallProbe.h"

#include <QApplication>

#include <exception>
#include <functional>

// The program's application object. An exception that escapes an event handler ends in
// notify(): it has already been reported when it was raised, so it is handed to the
// exception event (if any) and swallowed, and the event loop goes on with the next event.
// Every dispatch of the UI thread is timed by the stall probe (BRIVANTA_STALL_MS, for
// benchmarks, lowers its limit).
class OrderApplication : public QApplication {
    Q_OBJECT
public:
    using ExceptionEvent = std::function<void(QObject* Sender, std::exception_ptr E)>;

    OrderApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Set once at start, before other threads run.
    void setOnException(ExceptionEvent handler);

private:
    bool dispatch(QObject* receiver, QEvent* event);

    ExceptionEvent OnException;
    TUiStallProbe FStallProbe;
};
