#include "ControllerSuite.h"

#include "common/TestUtil.h"
#include "platform/Paths.h"
#include "support/uDebugWin.h"

#include <QFile>
#include <QJsonObject>

void ControllerSuite::makeController(const QString& settingIni) {
    service->clearFaults();
    service->clearRecords();
    TDebugWindow::Reset();
    TDebugWindow::UseDebugWin();
    ASSERT_TRUE(TestUtil::writeFile(Paths::SettingIni(), settingIni.toUtf8()));
    QFile::remove(Paths::DataDir() + "/printed.log");
    QFile::remove(Paths::RuntimeDir() + "/BrivantaOrder-printed.log");
    module = std::make_unique<Tdm>();
    dm = module.get();
    dm->PortInit();
    fm = std::make_unique<Tfm_orderFake>();
}

void ControllerSuite::TearDown() {
    fm.reset();
    dm = nullptr;
    module.reset();
    TDebugWindow::Reset();
}

void ControllerSuite::forgetPrinted() {
    QFile::remove(fm->PrintJournal->Path());
    QFile::remove(fm->PrintJournal->SparePath());
    fm->PrintJournal->Load();
}

QStringList ControllerSuite::traces(const QString& prefix) const {
    QStringList out;
    for (const QString& l : TDebugWindow::Lines())
        if (l.mid(9).startsWith(prefix))
            out << l.mid(9);
    return out;
}

int ControllerSuite::requestsFor(const QString& op) const {
    return int(requests(op).size());
}
