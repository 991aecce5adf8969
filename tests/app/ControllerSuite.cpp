/*
 * Builds a controller over fresh databases and settings, then lets a test feed it frames, wait for
 * its printing to finish and read back what was printed, traced or requested. makeController has
 * to run first, as the frame, ledger and waiting helpers all go through fm. FNested is shared by
 * sendFrame and settle, so that only the outermost call waits.
 */
#include "ControllerSuite.h"

#include "api/ServiceClock.h"
#include "api/fun.h"
#include "common/TestUtil.h"
#include "platform/IMessageBox.h"
#include "platform/Paths.h"
#include "print/ReceiptPrint.h"
#include "support/uDebugWin.h"
#include "wait/UWait.h"

#include <QLabel>

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

void ControllerSuite::makeController(const QString& settingIni) {
    // The service outlives a single test, so what the previous one left in it is dropped first.
    service->clearFaults();
    service->clearRecords();
    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
    TServiceClock::Reset();
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), settingIni.toUtf8()));
    // The -wal file can hold committed records, so it goes together with its database.
    for (const QString& file :
         {Paths::DataDir() + "/orders.db", Paths::RuntimeDir() + "/BrivantaOrder-orders.db"})
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(file + suffix);
    module = std::make_unique<Tdm>();
    // dm only borrows the module, and is set before PortInit and the controller run.
    dm = module.get();
    dm->PortInit();
    fm = std::make_unique<Tfm_orderFake>();
    // The program opens it once its first window is painted; its records are read meanwhile.
    fm->OpenLedger();
    ASSERT_TRUE(TestUtil::waitFor([this] { return fm->Ledger->Ready(); }));
}

void ControllerSuite::makeShopController(const QString& port, int soundRepeat) {
    // A fatal assertion leaves only the function it is in. Without this check the lines below
    // would go on with an fm that may be null.
    ASSERT_NO_FATAL_FAILURE(
        makeController(QString("[ComPort]\nPort=%1\nBaudRate=115200\n").arg(port)));
    fm->SInfo.ShopId = "shop-1001";
    fm->SInfo.AuthCode = "fake-auth-1001";
    fm->SInfo.PrinterName = port;
    fm->SInfo.SoundFile_D = "/snd/d.wav";
    fm->SInfo.SoundFile_T = "/snd/t.wav";
    fm->SInfo.SoundFile_S = "/snd/s.wav";
    fm->SInfo.Sound_Repeat = soundRepeat;
    fm->PrintInfo = TPrintInfo{0, 0, 0, 1};
}

Tfm_wait* ControllerSuite::widget() const {
    return qobject_cast<Tfm_wait*>(fm->WaitForm.data());
}

QString ControllerSuite::printerLine() const {
    Tfm_wait* const w = widget();
    // Visibility is asked relative to the widget, so a window not on screen still gives its line.
    // The widget has to exist by now.
    return w->lb_printer->isVisibleTo(w) ? w->lb_printer->text() : QString();
}

QByteArray ControllerSuite::receiptOf(const QString& token) const {
    return MakeOrderReceipt(GetOrderInfo(token, fm->SInfo), fm->SInfo);
}

QString ControllerSuite::errorLog() {
    return TestUtil::errorLog(Paths::LogDir());
}

void ControllerSuite::TearDown() {
    // The controller goes while its data module is still there, and dm is cleared before the
    // module it points to is freed.
    fm.reset();
    dm = nullptr;
    module.reset();
    TDebugWindow::Reset();
}

void ControllerSuite::forgetPrinted() {
    // Both paths are copied because the ledger that supplies them is destroyed before its files
    // are removed.
    const QString path = fm->Ledger->Path(), spare = fm->Ledger->SparePath();
    fm->Ledger.reset();
    for (const QString& file : {path, spare})
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(file + suffix);
    fm->Ledger = std::make_unique<TOrderLedger>(path, spare);
    fm->Ledger->Open();
    fm->Ledger->Follow(&fm->PrintQueue());
    // Its records are read meanwhile; a question of the printer asked then is answered first,
    // so it cannot stand for the case's printer.
    ASSERT_TRUE(
        TestUtil::waitFor([this] { return fm->Ledger->Ready() && !fm->PrintQueue().Asking(); }));
}

bool ControllerSuite::printed(const QString& token, const QString& status) const {
    const std::optional<TOrderLedger::Record> r = fm->Ledger->Find(token + '\n' + status);
    // A missing record counts as not printed, and so does Handed with job 0.
    return r && (r->state == TOrderLedger::State::Printed ||
                 (r->state == TOrderLedger::State::Handed && r->job > 0));
}

int ControllerSuite::printedOf(const QStringList& tokens) const {
    return int(std::count_if(tokens.cbegin(), tokens.cend(),
                             [this](const QString& t) { return printed(t); }));
}

void ControllerSuite::markPrinted(const QString& token) {
    QJsonObject event{{"token", token}, {"status", "ORDER"}, {"type", "order"}};
    ASSERT_TRUE(fm->Ledger->Announce(&event));
    fm->Ledger->Set(TOrderLedger::KeyFor(event), TOrderLedger::State::Printed);
}

QStringList ControllerSuite::traces(const QString& prefix) const {
    QStringList out;
    // The first nine characters are the time. An empty prefix matches every line.
    for (const QString& l : TDebugWindow::Lines())
        if (l.mid(9).startsWith(prefix))
            out << l.mid(9);
    return out;
}

void ControllerSuite::settle(int timeoutMs) {
    QCoreApplication::processEvents();
    // Inside a question the receipt that asked it is still on its way.
    if (IMessageBox::QuestionsOpen() > 0 || FNested > 0)
        return;
    ++FNested;
    const bool settled = TestUtil::waitFor(
        [this] {
            // All five must hold in the same poll, since one part can be idle while another still
            // works.
            return fm->PrinterWorker().Outstanding() == 0 && !fm->Printing() && !fm->CatchingUp() &&
                   !fm->PrintQueue().Asking() &&
                   fm->PrintQueue().state() != TPrintQueue::State::Printing;
        },
        timeoutMs);
    // Lowered before the assertion returns, or a timeout would make every later settle return at
    // once.
    --FNested;
    ASSERT_TRUE(settled);
}

void ControllerSuite::sendFrame(const QByteArray& data, int type) {
    // A frame arriving inside another takes the count from 1 to 2 and back to 1, so its settle
    // returns early. The outer one drops it to 0 and waits.
    ++FNested;
    fm->ScWSClientMessage(nullptr, data, type, true);
    --FNested;
    settle();
}

int ControllerSuite::requestsFor(const QString& op) const {
    return int(requests(op).size());
}
