// The device-file route: a path or device gets the receipt and CR LF; a file that cannot be
// opened fails the print with the reason.
#include "common/PtyPair.h"
#include "common/TestUtil.h"
#include "print/ISerialPrintPort.h"
#include "print/PrinterExchange.h"
#include "print/PrinterList.h"
#include "print/ReceiptPrint.h"
#include "support/uDebugWin.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PrintSamples.h"

#include <gtest/gtest.h>

using TestUtil::readFile;

TEST(DevicePrint, FileGetsTheReceiptAndCrLf) {
    const QString path = TestUtil::makeTempDir(QStringLiteral("dev")) + QStringLiteral("/lp.bin");
    // What was there before is replaced.
    TestUtil::writeFile(path, QByteArray(4096, 'z'));
    const QByteArray receipt = MakeOrderReceipt(order(), shopOn(path));
    TPrinterExchange::Result r = TPrinterExchange::Print(path, receipt).Run();
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.serial);
    EXPECT_EQ(readFile(path), receipt + "\r\n");

    const QByteArray test = MakeTestReceipt(shopOn(path));
    r = TPrinterExchange::Print(path, test).Run();
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(readFile(path), test + "\r\n");

    // A device the driver provides takes it as well.
    r = TPrinterExchange::Print(QStringLiteral("/dev/null"), receipt).Run();
    EXPECT_TRUE(r.ok) << r.error.toStdString();
}

TEST(DevicePrint, UnopenableFileFailsWithTheReason) {
    const QString missingDevice = QStringLiteral("/dev/bo-test-no-printer");
    const struct {
        const char* name;
        QString printer;
        QString error; // how the failure begins
    } cases[] = {
        {"folder that does not exist", QStringLiteral("/nonexistent-folder/lp.bin"),
         QStringLiteral("cannot open /nonexistent-folder/lp.bin: ")},
        {"a folder", TestUtil::makeTempDir(QStringLiteral("folder")),
         QStringLiteral("cannot open ")},
        {"device that is not there", missingDevice,
         QStringLiteral("cannot open /dev/bo-test-no-printer: ")},
        {"LPT without a port number", QStringLiteral("LPT0"),
         QStringLiteral("not a printer device: LPT0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPrinterExchange::Result r =
            TPrinterExchange::Print(c.printer, MakeOrderReceipt(order(), shopOn(c.printer))).Run();
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.serial);
        EXPECT_TRUE(r.error.startsWith(c.error)) << r.error.toStdString();
    }
    // An unplugged printer does not leave a file behind in /dev.
    EXPECT_FALSE(QFile::exists(missingDevice));
    QFile::remove(missingDevice);
}

TEST(UsbPrinters, EveryLpDeviceOfTheFolderIsListedAsADeviceFile) {
    const QString dir = TestUtil::makeTempDir(QStringLiteral("usb"));
    for (const char* name : {"lp10", "lp0", "lp2", "lp1", "lpx", "hiddev0", "lp"})
        TestUtil::writeFile(dir + '/' + name, {});
    QDir().mkpath(dir + QStringLiteral("/lp3"));
    SetUsbPrinterFolder(dir);
    const QStringList expected{dir + "/lp0", dir + "/lp1", dir + "/lp2", dir + "/lp10"};
    EXPECT_EQ(UsbPrinterDevices(), expected);
    const QStringList list = LocalPrinterList();
    for (const QString& device : expected) {
        EXPECT_TRUE(list.contains(device)) << device.toStdString();
        EXPECT_EQ(PrinterKind(device), TPrinterKind::Device);
    }
    // Listed by number, as the kernel numbers them.
    EXPECT_LT(list.indexOf(dir + "/lp2"), list.indexOf(dir + "/lp10"));
    SetUsbPrinterFolder(QString());
    EXPECT_EQ(UsbPrinterFolder(), QStringLiteral("/dev/usb"));
}

namespace {
// Runs what in a child process that is not root and not in the file's group; its text comes
// back through a pipe.
QString asOtherUser(const std::function<QByteArray()>& what) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const gid_t nogroup = 65534;
        if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const QByteArray out = what();
        if (::write(fds[1], out.constData(), out.size()) != out.size())
            ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return QString::fromUtf8(out);
}
} // namespace

namespace {
// The serial port as the data module would give it: the pseudo-terminal's slave.
class PtyPort : public ISerialPrintPort {
public:
    explicit PtyPort(const QString& path) : path(path) { setInstance(this); }
    ~PtyPort() override { setInstance(nullptr); }
    quint64 LineGeneration() const override { return 1; }
    Line PrintLine() const override { return {path, {}, false}; }
    void LineFailed(const QString&) override {}
    void NoteDevice(const QString&) override {}
    QString path;
};
} // namespace

TEST(UsbPrinters, APermissionRefusalNamesTheGroupToJoin) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to print as another user";
    // Outside the test's own temporary folder, which the other user may not enter.
    const QString dir = QStringLiteral("/tmp/bo-usb-perm-%1").arg(::getpid());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PtyPort port(pty.slavePath());
    // A device file of group lp and a serial line of group dialout, each writable only by its
    // owner and group.
    struct Case {
        QString printer;
        QString path;
        const char* group;
    };
    const QList<Case> cases = {{dir + QStringLiteral("/lp0"), dir + QStringLiteral("/lp0"), "lp"},
                               {pty.slavePath(), pty.slavePath(), "dialout"}};
    TestUtil::writeFile(cases[0].path, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const struct group* g = ::getgrnam(c.group);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(::chown(QFile::encodeName(c.path).constData(), 0, g->gr_gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), 0660), 0);

        const QString expected =
            c.path + QStringLiteral(" : permission denied; the device belongs to the group %1, "
                                    "add the user to the %1 group (sudo usermod -aG %1 nobody) "
                                    "and sign in again")
                         .arg(c.group);
        const QString traced = asOtherUser([&] {
            TDebugWindow::UseDebugWin();
            const TPrinterExchange::Result r =
                TPrinterExchange::Print(c.printer, MakeOrderReceipt(order(), shopOn(c.printer)))
                    .Run();
            return TDebugWindow::Lines().join('\n').toUtf8() + "\nok: " + (r.ok ? "1" : "0") +
                   "\nbox: " + PrinterConnectFailedMessage(r).toUtf8() +
                   "\nquestion: " + PrintRetryQuestion(r).toUtf8();
        });
        EXPECT_TRUE(traced.contains(expected)) << traced.toStdString();
        EXPECT_TRUE(traced.contains("\nok: 0\n")) << traced.toStdString();
        // The box's own text, and under it the group the user must join.
        const QString line =
            QStringLiteral("이 사용자에게는 프린터 포트를 사용할 권한이 없습니다(%1 그룹). PC를 "
                           "설정한 분께 이 사용자를 %1 그룹에 추가해 달라고 요청한 뒤 다시 "
                           "로그인하세요.")
                .arg(c.group);
        EXPECT_TRUE(traced.contains("\nbox: " + PrinterConnectFailedMessage() + "\n" + line))
            << traced.toStdString();
        EXPECT_TRUE(traced.contains("\nquestion: " + PrintRetryQuestion() + "\n" + line))
            << traced.toStdString();
        // Root may write it: nothing to say then.
        EXPECT_EQ(DeviceAccessNote(c.path), QString());
        EXPECT_EQ(DeviceAccessGroup(c.path), QString());
    }
    QDir(dir).removeRecursively();
}
