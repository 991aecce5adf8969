#pragma once

#include "platform/ExceptionInfo.h"

#include <QString>

#include <exception>
#include <functional>

class QObject;

// The controller's exception hooks: every exception is reported to the service when it is
// raised (LogException, through the error manager), fatal signals leave a crash file that the
// next start reports, and exceptions reaching the event loop are swallowed (FExceptionEvent).
class ExceptionCapture {
public:
    using ShopIdGetter = std::function<QString()>;
    using Sender = std::function<void(const QString&)>;

    // Registers LogException with the exception tracker, installs the fatal-signal handler
    // and queues the reports of crashes left by an earlier run. shopId gives the signed-in
    // shop's id (empty before sign-in); it is only called on the UI thread.
    static void Initialize(ShopIdGetter shopId);
    // Unregisters LogException (end of the program; tests).
    static void Finalize();
    // Reads the shop id again; call after sign-in and sign-out, so that reports raised on
    // other threads and crash files carry the current shop.
    static void RefreshShopId();

    // The raise-time notifier.
    static void LogException(const ExceptionInfo& info);
    // The application's unhandled-exception event: already reported, so nothing visible.
    static void FExceptionEvent(QObject* Sender, std::exception_ptr E);

    // The classes that make no report (exact class names).
    static bool IsIgnored(const QString& className);
    // The report text, lines joined by CR LF.
    static QString ReportText(const ExceptionInfo& info, const QString& shopId);
    // Sends the crash files of earlier runs as reports and deletes them; returns the count.
    static int SendCrashReports();

    // Where report texts go; TErrorManager::Send unless replaced (tests).
    static void SetSender(Sender sender);
};
