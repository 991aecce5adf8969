// The printer's state on the desktop: a notification server of the test's own on a private
// session bus (dbus-daemon) hears paper out and the receipts it holds once per change, named after
// the program's desktop entry, and takes the notification back once the paper is there again.
#include "ControllerSuite.h"
#include "common/Fakes.h"
#include "common/StatusPrinter.h"
#include "common/TestUtil.h"

#include <QDBusConnection>
#include <QProcess>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {
const QString kToken = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5";
const QString kService = "org.freedesktop.Notifications";

class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note {
        QString app, icon, summary, body;
        uint replaces = 0;
        QVariantMap hints;
    };
    QList<Note> notes;
    QList<uint> closed;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        notes.append({app, icon, summary, body, replaces, hints});
        return replaces ? replaces : uint(notes.size());
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

class DesktopNotices : public ControllerSuite {
protected:
    static void SetUpTestSuite() {
        ControllerSuite::SetUpTestSuite();
        // A session bus of the test's own, before anything in this process asks for one.
        bus = new QProcess;
        const QString socket = TestUtil::makeTempDir("bus") + "/bus";
        bus->start("dbus-daemon",
                   {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + socket});
        ASSERT_TRUE(bus->waitForStarted());
        ASSERT_TRUE(TestUtil::waitFor([] { return bus->canReadLine(); }));
        address = new QString(QString::fromUtf8(bus->readLine().trimmed()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address->toUtf8());
    }
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        bus->terminate();
        bus->waitForFinished();
        delete bus;
        delete address;
        ControllerSuite::TearDownTestSuite();
    }
    void SetUp() override {
        ASSERT_TRUE(printer.ok());
        QDBusConnection server =
            QDBusConnection::connectToBus(*address, QStringLiteral("notification-server"));
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerService(kService));
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &notifications, QDBusConnection::ExportAllSlots));
        ASSERT_NO_FATAL_FAILURE(makeShopController(printer.slavePath(), 0));
        fm->ShowWaitForm();
        fm->PrintQueue().SetPrinter(printer.slavePath());
    }
    void TearDown() override {
        ControllerSuite::TearDown();
        QDBusConnection server = QDBusConnection(QStringLiteral("notification-server"));
        server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        server.unregisterService(kService);
    }

    static inline QProcess* bus = nullptr;
    static inline QString* address = nullptr;
    NotificationServer notifications;
    StatusPrinter printer;
    FakeSoundPlayer sounds;
    FakeMessageBox boxes;
    FakeClock clock{10};
};

TEST_F(DesktopNotices, PaperOutAndHeldReceiptsAreToldOncePerChange) {
    ASSERT_TRUE(service->copyOrders(kToken, "note-", 2));
    // Out of paper while no order waits: told once the printer says so.
    printer.setState({.paperEnd = true});
    fm->PrintQueue().AskPrinter();
    ASSERT_TRUE(TestUtil::waitFor([&] { return notifications.notes.size() == 1; }));
    const NotificationServer::Note first = notifications.notes[0];
    EXPECT_EQ(first.app, "브리반타");
    EXPECT_EQ(first.icon, "brivantaorder");
    EXPECT_EQ(first.summary, "용지 없음");
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "BrivantaOrder");
    EXPECT_EQ(first.hints.value("urgency").toInt(), 2);

    // An order held: told once, in place of the first; the next ones add nothing.
    sendFrame(TestUtil::orderEvent(kToken));
    ASSERT_TRUE(TestUtil::waitFor([&] { return notifications.notes.size() == 2; }));
    EXPECT_EQ(notifications.notes[1].summary, "용지 없음");
    EXPECT_EQ(notifications.notes[1].body,
              "주문이 출력을 기다립니다. 프린터가 준비되면 출력합니다.");
    EXPECT_EQ(notifications.notes[1].replaces, 1u);
    for (const char* token : {"note-1", "note-2"})
        sendFrame(TestUtil::orderEvent(token));
    const int asked = printer.requests();
    ASSERT_TRUE(TestUtil::waitFor([&] { return printer.requests() >= asked + 3; }, 5000));
    EXPECT_EQ(notifications.notes.size(), 2);
    EXPECT_TRUE(notifications.closed.isEmpty());

    // The paper back: the receipts print and the notification is taken back.
    printer.setState({});
    ASSERT_TRUE(TestUtil::waitFor([&] { return printedOf({kToken, "note-1", "note-2"}) == 3; }));
    ASSERT_TRUE(TestUtil::waitFor([&] { return notifications.closed == QList<uint>{1}; }));
    EXPECT_EQ(notifications.notes.size(), 2);
}
} // namespace

#include "test_desktopnotices.moc"
