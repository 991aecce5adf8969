#include "platform/CupsPrinterSystem.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <QDeadlineTimer>
#include <QUrl>

#include <algorithm>

namespace {
// The CUPS client library (and GnuTLS, Kerberos, Avahi behind it) is loaded on the first use
// of the spooler, not at start: most shops print to a serial port and never need it.
// clang-format off
#define BO_CUPS_CALLS(X) \
    X(cupsSetPasswordCB2) \
    X(cupsSetServer) \
    X(httpConnect2) \
    X(cupsServer) \
    X(ippPort) \
    X(cupsEncryption) \
    X(httpSetTimeout) \
    X(cupsCreateJob) \
    X(cupsStartDocument) \
    X(cupsWriteRequestData) \
    X(cupsFinishDocument) \
    X(cupsCancelJob2) \
    X(httpClose) \
    X(ippFirstAttribute) \
    X(ippNextAttribute) \
    X(ippGetName) \
    X(ippGetGroupTag) \
    X(ippGetStatusCode) \
    X(cupsUser) \
    X(cupsDoRequest) \
    X(ippNewRequest) \
    X(ippAddString) \
    X(ippAddInteger) \
    X(ippAddStrings) \
    X(ippFindAttribute) \
    X(ippGetCount) \
    X(ippGetInteger) \
    X(ippGetBoolean) \
    X(ippGetString) \
    X(ippDelete)
// clang-format on

struct CupsCalls {
#define BO_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    BO_CUPS_CALLS(BO_CUPS_MEMBER)
#undef BO_CUPS_MEMBER
    bool loaded = false;
};

// The calls, or nullptr when the library is missing.
const CupsCalls* cups() {
    static const CupsCalls calls = [] {
        CupsCalls c;
        void* lib = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return c;
        bool all = true;
#define BO_CUPS_RESOLVE(name)                                                                      \
    c.name = reinterpret_cast<decltype(c.name)>(::dlsym(lib, #name));                              \
    all = all && c.name;
        BO_CUPS_CALLS(BO_CUPS_RESOLVE)
#undef BO_CUPS_RESOLVE
        c.loaded = all;
        return c;
    }();
    return calls.loaded ? &calls : nullptr;
}

// A connection is made within this much of its call's time limit at most.
constexpr int kConnectTimeoutMs = 5000;
// The library waits on the socket in slices of this length and asks keepWaiting after each.
constexpr double kWaitSliceSeconds = 0.25;

// Never ask anyone for a password: the program has no terminal and no dialog for it.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// The library's timeout callback: a wait goes on until the call's deadline, then fails. Without
// it, requests the library makes on its own (the default printer behind a named one) wait 60 s
// per read, and a server that accepts and never answers holds the caller for minutes.
int keepWaiting(http_t*, void* deadline) {
    return static_cast<const QDeadlineTimer*>(deadline)->hasExpired() ? 0 : 1;
}

// A connection to the server whose every wait ends by the deadline. A server that goes away in
// the middle of a job shows as failed calls: the CUPS library ignores SIGPIPE for the whole
// process when it starts up.
class Link {
public:
    explicit Link(int timeoutMs) : deadline(std::max(timeoutMs, 1)) {
        if (!cups())
            return;
        cups()->cupsSetPasswordCB2(noPassword, nullptr);
        // Pick up CUPS_SERVER as it is now, not as it was at the first call of this thread.
        cups()->cupsSetServer(nullptr);
        const int connectMs = int(std::min<qint64>(kConnectTimeoutMs, deadline.remainingTime()));
        http = cups()->httpConnect2(cups()->cupsServer(), cups()->ippPort(), nullptr, AF_UNSPEC,
                                    cups()->cupsEncryption(), 1, std::max(connectMs, 1), nullptr);
        if (http)
            cups()->httpSetTimeout(http, kWaitSliceSeconds, keepWaiting, &deadline);
    }
    ~Link() {
        if (http)
            cups()->httpClose(http);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Declared first: the connection's callback points at it.
    QDeadlineTimer deadline;
    http_t* http = nullptr;
};

class CupsRawPrinter : public IRawPrinter {
public:
    CupsRawPrinter(std::unique_ptr<Link> link, QByteArray name)
        : link(std::move(link)), http(this->link->http), name(std::move(name)) {}
    ~CupsRawPrinter() override { Close(); }

    bool StartDoc(const QString& title) override {
        if (!http || jobId > 0)
            return false;
        docTitle = title.toUtf8();
        jobId = cups()->cupsCreateJob(http, name.constData(), docTitle.constData(), 0, nullptr);
        return jobId > 0;
    }

    bool StartPage() override {
        if (!http || jobId <= 0 || docOpen)
            return false;
        docOpen = cups()->cupsStartDocument(http, name.constData(), jobId, docTitle.constData(),
                                            CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE;
        return docOpen;
    }

    qint64 Write(const QByteArray& data) override {
        if (!http || !docOpen)
            return -1;
        if (cups()->cupsWriteRequestData(http, data.constData(),
                                         static_cast<size_t>(data.size())) != HTTP_STATUS_CONTINUE)
            return -1;
        return data.size();
    }

    bool EndPage() override {
        if (!http || !docOpen)
            return false;
        docOpen = false;
        finished =
            cups()->cupsFinishDocument(http, name.constData()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
        return finished;
    }

    // A job whose document never ended would hold the queue: it is cancelled instead.
    bool EndDoc() override {
        if (!http || jobId <= 0)
            return false;
        if (finished)
            return true;
        cups()->cupsCancelJob2(http, name.constData(), jobId, 0);
        jobId = 0;
        return false;
    }

    int JobId() const override { return finished ? jobId : 0; }

    bool Close() override {
        if (!http)
            return false;
        link.reset();
        http = nullptr;
        return true;
    }

private:
    std::unique_ptr<Link> link;
    http_t* http;
    QByteArray name;
    QByteArray docTitle;
    int jobId = 0;
    bool docOpen = false;
    bool finished = false;
};
} // namespace

namespace {
QByteArray printerUri(const QString& queue) {
    return QByteArrayLiteral("ipp://localhost/printers/") + QUrl::toPercentEncoding(queue);
}

// An operation on the queue's printer URI, with the user asking.
ipp_t* request(ipp_op_t op, const QByteArray& uri) {
    ipp_t* r = cups()->ippNewRequest(op);
    cups()->ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         uri.constData());
    cups()->ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         cups()->cupsUser());
    return r;
}

QStringList stateReasons(http_t* http, const QByteArray& uri) {
    QStringList reasons;
    ipp_t* r = request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
    const char* wanted = "printer-state-reasons";
    cups()->ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                          &wanted);
    ipp_t* answer = cups()->cupsDoRequest(http, r, "/");
    if (!answer)
        return reasons;
    if (ipp_attribute_t* a = cups()->ippFindAttribute(answer, wanted, IPP_TAG_KEYWORD))
        for (int i = 0; i < cups()->ippGetCount(a); ++i)
            reasons << QString::fromUtf8(cups()->ippGetString(a, i, nullptr));
    cups()->ippDelete(answer);
    return reasons;
}
} // namespace

IPrinterSystem::Job CupsPrinterSystem::JobState(const QString& queue, int jobId, int timeoutMs) {
    Job job;
    if (queue.isEmpty() || jobId <= 0)
        return job;
    const Link link(timeoutMs);
    http_t* http = link.http;
    if (!http)
        return job;
    const QByteArray uri = printerUri(queue);
    ipp_t* r = request(IPP_OP_GET_JOB_ATTRIBUTES, uri);
    cups()->ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    if (ipp_t* answer = cups()->cupsDoRequest(http, r, "/")) {
        if (ipp_attribute_t* a = cups()->ippFindAttribute(answer, "job-state", IPP_TAG_ENUM)) {
            const int state = cups()->ippGetInteger(a, 0);
            job.kind = state == IPP_JSTATE_COMPLETED ? Job::Completed
                       : state == IPP_JSTATE_STOPPED || state >= IPP_JSTATE_CANCELED ? Job::Ended
                                                                                     : Job::Waiting;
        }
        cups()->ippDelete(answer);
    }
    if (job.kind == Job::Ended)
        job.reasons = stateReasons(http, uri);
    return job;
}

bool CupsPrinterSystem::CancelJob(const QString& queue, int jobId, int timeoutMs) {
    if (queue.isEmpty() || jobId <= 0)
        return false;
    const Link link(timeoutMs);
    if (!link.http)
        return false;
    const QByteArray name = queue.toUtf8();
    return cups()->cupsCancelJob2(link.http, name.constData(), jobId, 0) == IPP_STATUS_OK;
}

// The library's destination calls (cupsGetNamedDest, cupsGetDests2) also ask for the default
// printer on a connection of their own that waits 60 s per read: the queues are asked here with
// plain requests on the bounded connection instead.
QList<IPrinterSystem::Queue> CupsPrinterSystem::Queues(int timeoutMs) {
    QList<Queue> result;
    const Link link(timeoutMs);
    if (!link.http)
        return result;
    ipp_t* r = cups()->ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    const char* wanted[] = {"printer-name", "device-uri"};
    cups()->ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                          wanted);
    ipp_t* answer = cups()->cupsDoRequest(link.http, r, "/");
    if (!answer)
        return result;
    // One group of attributes per printer, separated by attributes of another group.
    Queue q;
    const auto flush = [&] {
        if (!q.name.isEmpty())
            result.append(q);
        q = Queue();
    };
    for (ipp_attribute_t* a = cups()->ippFirstAttribute(answer); a;
         a = cups()->ippNextAttribute(answer)) {
        if (cups()->ippGetGroupTag(a) != IPP_TAG_PRINTER) {
            flush();
            continue;
        }
        const char* name = cups()->ippGetName(a);
        if (!name)
            continue;
        if (qstrcmp(name, "printer-name") == 0)
            q.name = QString::fromUtf8(cups()->ippGetString(a, 0, nullptr));
        else if (qstrcmp(name, "device-uri") == 0)
            q.deviceUri = QString::fromUtf8(cups()->ippGetString(a, 0, nullptr));
    }
    flush();
    cups()->ippDelete(answer);
    return result;
}

std::unique_ptr<IRawPrinter> CupsPrinterSystem::OpenPrinter(const QString& name, int timeoutMs) {
    // An empty name would mean the default queue to CUPS; here it names no printer.
    if (name.isEmpty())
        return nullptr;
    auto link = std::make_unique<Link>(timeoutMs);
    if (!link->http)
        return nullptr;
    // The queue must exist: asked for its state.
    ipp_t* r = request(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri(name));
    const char* wanted = "printer-state";
    cups()->ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                          &wanted);
    ipp_t* answer = cups()->cupsDoRequest(link->http, r, "/");
    if (!answer)
        return nullptr;
    const bool known = cups()->ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    cups()->ippDelete(answer);
    if (!known)
        return nullptr;
    return std::make_unique<CupsRawPrinter>(std::move(link), name.toUtf8());
}

IPrinterSystem::QueueState CupsPrinterSystem::StateOf(const QString& queue, int timeoutMs) {
    QueueState state;
    if (queue.isEmpty())
        return state;
    const Link link(timeoutMs);
    // A spooler that does not answer prints nothing: its queues are as good as stopped.
    state.kind = QueueState::Paused;
    if (!link.http) {
        state.message = QStringLiteral("the spooler cannot be reached");
        return state;
    }
    ipp_t* r = request(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri(queue));
    const char* wanted[] = {"printer-state", "printer-is-accepting-jobs", "printer-state-reasons",
                            "printer-state-message"};
    cups()->ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                          wanted);
    ipp_t* answer = cups()->cupsDoRequest(link.http, r, "/");
    if (!answer) {
        state.message = QStringLiteral("the spooler did not answer");
        return state;
    }
    if (cups()->ippGetStatusCode(answer) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        state.kind = QueueState::Missing;
    } else {
        bool stopped = false;
        bool accepting = true;
        if (ipp_attribute_t* a = cups()->ippFindAttribute(answer, "printer-state", IPP_TAG_ENUM))
            stopped = cups()->ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
        if (ipp_attribute_t* a =
                cups()->ippFindAttribute(answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
            accepting = cups()->ippGetBoolean(a, 0) != 0;
        if (ipp_attribute_t* a =
                cups()->ippFindAttribute(answer, "printer-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < cups()->ippGetCount(a); ++i)
                state.reasons << QString::fromUtf8(cups()->ippGetString(a, i, nullptr));
        if (ipp_attribute_t* a =
                cups()->ippFindAttribute(answer, "printer-state-message", IPP_TAG_TEXT))
            state.message = QString::fromUtf8(cups()->ippGetString(a, 0, nullptr));
        state.kind = stopped || !accepting ? QueueState::Paused : QueueState::Ready;
    }
    cups()->ippDelete(answer);
    return state;
}
