// An order's life through the pipeline, with a fake service and a fake printer: whatever the
// shop, the service or the spooler does meanwhile, the ledger ends with every order printed
// once, with all its copies.
#include "api/WaitingOrders.h"
#include "common/Fakes.h"
#include "common/ReceiptFixture.h"
#include "common/TestUtil.h"
#include "ledger/OrderLedger.h"
#include "ledger/OrderPrinting.h"
#include "print/IPrinterLink.h"
#include "print/ReceiptPrint.h"
#include "shared/TPrintInfo.h"

#include <QHash>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {
// The wording is compared verbatim with the boxes shown, so it has to match the program's own
// message to the letter.
const QString kFetchFailed = "오류가 발생했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요.";

// The service: each token's answers in turn (the order itself once they run out), each after
// its delay.
class FakeService : public QObject, public IOrderSource {
public:
    struct Reply {
        enum Kind { Order, Failure, Busy } kind = Order;
        int delayMs = 0;
        qint64 retryAfterMs = -1;
    };
    void Fetch(const QString& token, QObject* context, std::function<void()> sent,
               Done done) override {
        ++fetches;
        ++pending;
        // Indexing creates an empty list for a token without a script, so takeFirst is reached
        // only when a reply is left. Otherwise the default Reply applies, which is the order
        // itself without delay.
        const Reply r = script[token].isEmpty() ? Reply{} : script[token].takeFirst();
        // Even a delay of 0 goes through the event loop, so done never runs inside Fetch. The
        // timer is tied to context: if that object dies first, the answer is dropped and pending
        // stays raised.
        QTimer::singleShot(r.delayMs, context, [=, this] {
            --pending;
            if (sent)
                sent();
            Answer a;
            if (r.kind == Reply::Order) {
                a.order = FixtureOrder();
                a.order.no = token;
            } else {
                a.order.errMsg = r.kind == Reply::Busy ? "HTTP/1.1 503" : "HTTP/1.1 500";
                a.retryAfterMs = r.retryAfterMs;
            }
            done(a);
        });
    }
    void CancelAll() override {}

    QHash<QString, QList<Reply>> script;
    int fetches = 0;
    int pending = 0;
};

// The printer (a spooler queue when its name is not a port): every copy written is kept; the
// first spooler jobs listed in endUnprinted end without printing.
class FakePrinter : public QObject, public IPrinterLink {
public:
    quint64 Submit(TPrinterExchange exchange, QObject* context, Done done) override {
        ++outstanding;
        TPrinterExchange::Result r;
        r.id = ++lastId;
        r.kind = exchange.kind;
        r.ok = true;
        if (exchange.kind == TPrinterExchange::Kind::Print) {
            // A copy counts as paper when it is submitted, whatever becomes of its job later.
            paper << exchange.data;
            r.job = ++lastJob;
        } else if (exchange.kind == TPrinterExchange::Kind::JobState) {
            // Job numbers start at 1, so {1} names the first copy printed. A listed job answers
            // Ended each time it is asked about, as nothing is taken off the list.
            r.jobState.kind = endUnprinted.contains(exchange.jobId)
                                  ? IPrinterSystem::Job::Ended
                                  : IPrinterSystem::Job::Completed;
        }
        // Only writing takes time. A job state asked for while a copy is being written is answered
        // first, which lets a job's end be heard between copies.
        const int delay = exchange.kind == TPrinterExchange::Kind::Print ? printMs : 0;
        // The timer hangs on the printer and not on the caller's context, because outstanding must
        // fall even when the caller is gone. The QPointer then tells whether done may still be
        // called.
        QTimer::singleShot(delay, this, [this, r, context = QPointer<QObject>(context), done] {
            --outstanding;
            if (context && done)
                done(r);
        });
        return r.id;
    }
    // A piece of paper counts once however often it names the token. The match is by substring, so
    // a token must not be the beginning of another: tok-1 would also be found in tok-10.
    int copiesOf(const QString& token) const {
        int n = 0;
        for (const QByteArray& p : paper)
            n += p.contains(token.toLatin1());
        return n;
    }

    QList<QByteArray> paper;
    QList<int> endUnprinted;
    // How long writing a copy takes.
    int printMs = 0;
    int outstanding = 0;
    quint64 lastId = 0;
    int lastJob = 0;
};

// One shop's pipeline on a ledger of its own.
struct Shop {
    explicit Shop(const QString& dir)
        : ledger(std::make_unique<TOrderLedger>(dir + "/orders.db", dir + "/spare.db")),
          orders(ledger) {
        ledger->Open();
        ledger->Follow(&orders.Queue());
        shop = FixtureShop();
        shop.PrinterName = "receipt";
        orders.SetSource(&service);
        orders.SetWorker(&printer);
        // Both callbacks read the members at the moment of the call, so a row can change info, as
        // with PrintCnt, without handing it over again.
        orders.Shop = [this] { return shop; };
        orders.PrintSettings = [this] { return info; };
        orders.Queue().SetPrinter(shop.PrinterName);
    }
    QJsonObject event(const QString& token, const QString& type = "order") const {
        return {{"token", token}, {"status", "ORDER"}, {"type", type}, {"order_type", "DELIVERY"}};
    }
    // The event arrives from the socket.
    void arrive(const QString& token, const QString& type = "order") {
        const QJsonObject e = event(token, type);
        if (TOrderPrinting::Wanted(e, info))
            orders.Take(e);
        orders.Run();
    }
    // Idle means that nothing is under way, not that all is printed: an order waiting for its
    // retry is idle too. Tests that need the outcome check stateOf as well.
    bool idle() const {
        return !orders.Fetching() && !orders.Printing() && printer.outstanding == 0 &&
               service.pending == 0 && orders.Queue().state() != TPrintQueue::State::Printing;
    }
    bool settle(int timeoutMs = 10000) {
        return TestUtil::waitFor([this] { return idle(); }, timeoutMs);
    }
    // Retry rounds until nothing is left to retry (or rounds run out).
    void retryRounds(FakeClock& clock, int rounds) {
        // Each round lets the work come to rest, then moves the fake clock on by 600 s, so no real
        // waiting is needed for a retry to fall due. The settle after the loop covers what the
        // last round started.
        for (int i = 0; i < rounds; ++i) {
            settle();
            clock.current = clock.current.addSecs(600);
            if (orders.RetryDue(clock.now()))
                orders.Run();
        }
        settle();
    }
    TOrderLedger::State stateOf(const QString& token) const {
        // The key joins the token and the status that event() sends, so the two must change
        // together. An order without a record reads as Announced and therefore cannot pass for
        // Printed.
        const std::optional<TOrderLedger::Record> r = ledger->Find(token + "\nORDER");
        return r ? r->state : TOrderLedger::State::Announced;
    }

    // Members are destroyed from the last to the first, so orders goes while the ledger, printer
    // and service it was given still exist. The ledger must also stand before orders, whose
    // constructor takes it.
    FakeService service;
    FakePrinter printer;
    TShop shop;
    TPrintInfo info{1, 0, 0, 1};
    std::unique_ptr<TOrderLedger> ledger;
    TOrderPrinting orders;
};

using Reply = FakeService::Reply;

// The state the ledger's file holds for the order, as another program reads it; -1 for none.
int stateOnDisk(const QString& file, const QString& token) {
    int state = -1;
    {
        // The inner block ends the life of the query and the database handle before
        // removeDatabase, which requires that no handle of the connection is in use. A file that
        // cannot be opened or queried gives -1, so a caller can simply poll again.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("SELECT state FROM orders WHERE key = ?");
            q.addBindValue(token + "\nORDER");
            if (q.exec() && q.next())
                state = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("reader");
    return state;
}

// Another program holds the ledger's file locked while it lives.
class FileLock {
public:
    explicit FileLock(const QString& file) {
        // The connection stays registered under its name after this handle is gone, and the open
        // transaction with it; that is what keeps the lock until the destructor. The fixed name
        // allows one FileLock at a time.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker");
        db.setDatabaseName(file);
        locked = db.open() && QSqlQuery(db).exec("BEGIN EXCLUSIVE");
    }
    ~FileLock() {
        {
            QSqlDatabase db = QSqlDatabase::database("locker");
            QSqlQuery(db).exec("COMMIT");
            db.close();
        }
        QSqlDatabase::removeDatabase("locker");
    }
    bool locked = false;
};
} // namespace

TEST(Pipeline, EveryOrderPrintsOnceWithAllItsCopies) {
    struct Row {
        const char* name;
        // What happens to the shop; the orders it takes.
        std::function<void(Shop&, FakeClock&, FakeMessageBox&)> day;
        // When this is empty, the final checks per order are skipped and day has to make its own.
        QStringList orders;
        // Copies on paper per order (copies of a job that ended unprinted included).
        int paper;
        QStringList boxes;
    };
    const Row rows[] = {
        {"the settings saved while a fetch waits",
         [](Shop& s, FakeClock&, FakeMessageBox&) {
             // The answer comes after 300 ms and the timer fires at 50 ms, so tok-2 and the
             // printer setting arrive while tok-1 is still being fetched. The day returns before
             // either; the wait at the end holds on until both orders are printed.
             s.service.script["tok-1"] = {Reply{Reply::Order, 300}};
             s.arrive("tok-1");
             QTimer::singleShot(50, [&s] {
                 s.arrive("tok-2");
                 s.orders.Queue().SetPrinter(s.shop.PrinterName);
             });
         },
         {"tok-1", "tok-2"},
         2,
         {}},
        {"a sign-in while a fetch waits",
         [](Shop& s, FakeClock& clock, FakeMessageBox&) {
             s.service.script["tok-1"] = {Reply{Reply::Order, 300}};
             s.arrive("tok-1");
             QTimer::singleShot(50, [&s, &clock] {
                 s.orders.Queue().SetPrinter(s.shop.PrinterName);
                 s.orders.ResumeUnfinished(clock.now());
                 s.arrive("tok-2");
                 s.orders.Run();
             });
         },
         {"tok-1", "tok-2"},
         2,
         {}},
        {"a reprint from the service, then a catch-up that lists the order",
         [](Shop& s, FakeClock& clock, FakeMessageBox&) {
             // Two copies are one printing at these settings, as in the other rows. Four would
             // mean that the catch-up had printed the listed order again.
             s.arrive("tok-1", "direct");
             s.settle();
             const TWaitingOrder listed{"tok-1", "DELIVERY", clock.now().addSecs(-60)};
             EXPECT_TRUE(s.orders.QueueMissed({listed}, clock.now(), 30, false).isEmpty());
             s.orders.Run();
             s.settle();
             EXPECT_EQ(s.printer.copiesOf("tok-1"), 2);
         },
         {},
         0,
         {}},
        {"questions from elsewhere open while orders arrive",
         [](Shop& s, FakeClock&, FakeMessageBox& boxes) {
             // Settling inside the handler shows that orders are fetched and printed while the
             // question is still open. The handler then clears itself, so the second question
             // brings no orders.
             boxes.onQuestion = [&s, &boxes](const QString&) {
                 s.arrive("tok-1");
                 s.arrive("tok-2");
                 EXPECT_TRUE(s.settle());
                 boxes.onQuestion = nullptr;
                 return IMessageBox::Cancel;
             };
             for (const char* q : {"프로그램을 종료하시겠습니까?", "로그아웃 하시겠습니까?"})
                 AskOkCancel(q);
         },
         {"tok-1", "tok-2"},
         2,
         {"프로그램을 종료하시겠습니까?", "로그아웃 하시겠습니까?"}},
        {"a fetch failing over three retry rounds",
         [](Shop& s, FakeClock& clock, FakeMessageBox&) {
             // The failures are used up after three times kFetchAttempts fetches, and the next
             // fetch gets the order. One box is expected for all of them together.
             s.service.script["tok-1"] =
                 QList<Reply>(3 * TOrderPrinting::kFetchAttempts, Reply{Reply::Failure});
             s.arrive("tok-1");
             s.retryRounds(clock, 4);
         },
         {"tok-1"},
         2,
         {kFetchFailed}},
        {"the service busy with Retry-After for 30 s",
         [](Shop& s, FakeClock&, FakeMessageBox&) {
             // Three answers of 10000 ms each make up the 30 s; the fourth fetch finds the script
             // empty and gets the order. No box may appear meanwhile.
             s.service.script["tok-1"] = QList<Reply>(3, Reply{Reply::Busy, 0, 10000});
             s.arrive("tok-1");
             s.arrive("tok-2");
         },
         {"tok-1", "tok-2"},
         2,
         {}},
        {"the ledger's file locked by another program while orders arrive, then free",
         [](Shop& s, FakeClock&, FakeMessageBox&) {
             // The lock is let go only once the pipeline has come to rest, so the file has to
             // catch up afterwards. That is checked by the reading from disk below.
             auto lock = std::make_unique<FileLock>(s.ledger->Path());
             ASSERT_TRUE(lock->locked);
             s.arrive("tok-1");
             s.arrive("tok-2");
             EXPECT_TRUE(s.settle());
             lock.reset();
         },
         {"tok-1", "tok-2"},
         2,
         {}},
        {"the spooler's first job ending unprinted while copies 2 and 3 go out",
         [](Shop& s, FakeClock& clock, FakeMessageBox&) {
             s.info.PrintCnt = 2;
             s.printer.endUnprinted = {1};
             // At 300 ms a copy, the end of job 1 is known before copies 2 and 3 are out. The
             // order goes back to Waiting and is printed whole again: jobs 1 to 3, then 4 to 6,
             // six copies on paper.
             s.printer.printMs = 300;
             s.arrive("tok-1");
             // The first job's end is heard while the later copies are written.
             ASSERT_TRUE(TestUtil::waitFor(
                 [&] { return s.idle() && s.stateOf("tok-1") == TOrderLedger::State::Waiting; }));
             s.printer.printMs = 0;
             s.retryRounds(clock, 2);
         },
         {"tok-1"},
         3 + 3,
         {PrinterConnectFailedMessage()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeClock clock(50);
        FakeMessageBox boxes;
        Shop s(TestUtil::makeTempDir("pipeline"));
        row.day(s, clock, boxes);
        // The spooler's jobs are followed until they end.
        TestUtil::waitFor(
            [&] {
                // The result of this wait is not checked: after a timeout the expectations below
                // fail and name the order. With no orders listed, being idle is enough.
                return s.idle() &&
                       std::all_of(row.orders.begin(), row.orders.end(), [&](const QString& t) {
                           return s.stateOf(t) == TOrderLedger::State::Printed;
                       });
            },
            15000);
        for (const QString& token : row.orders) {
            EXPECT_EQ(s.stateOf(token), TOrderLedger::State::Printed) << token.toStdString();
            // In the data folder's file too, once it takes writes.
            EXPECT_TRUE(TestUtil::waitFor(
                [&] {
                    // This reads through a connection of its own, so a state that the ledger holds
                    // only in memory does not pass.
                    return stateOnDisk(s.ledger->Path(), token) ==
                           int(TOrderLedger::State::Printed);
                },
                10000))
                << token.toStdString();
            EXPECT_EQ(s.printer.copiesOf(token), row.paper) << token.toStdString();
        }
        // Number, order and wording all count, so an unexpected or repeated box fails the row.
        EXPECT_EQ(boxes.texts, row.boxes);
    }
}
