// The settings window's loading, saving and buttons.
#include "settingswindow/USetting.h"

#include "api/fun.h"
#include "dm/TComPort.h"
#include "dm/Udm.h"
#include "platform/IMessageBox.h"
#include "platform/ISoundPlayer.h"
#include "platform/Paths.h"
#include "platform/SerialNames.h"
#include "print/PrinterWorker.h"
#include "print/ReceiptPrint.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "support/uDebugWin.h"
#include "ui/RadioGroup.h"
#include "update/NotifierUpdate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSerialPortInfo>

#include <exception>

namespace {
// Loads the dialog's controls, saves them back and carries out its buttons. FormShow reads
// setting.ini, fills the printer box and sets the serial controls, then fetches the shop and loads
// the port settings. The handlers for printer, baud rate and relay port change dm's ports while
// the window is open; the other choices wait for SaveSettings, which the close button, Escape and
// a confirmed logout run before done. save_autostart and save_usestop hold the loaded state so
// that saving can tell a change, while save_printerName follows the latest choice. dm may be null,
// so it is tested before use.
const QString Set = QStringLiteral("SET");
const QString PrinterSection = QStringLiteral("ComPort");
// SaveSettings erases this section when the relay is off or the printer is not serial; the
// printer's own section is left alone.
const QString RelaySection = QStringLiteral("ComPort_virtual");

// setting.ini holds the shop's credentials: every write leaves it to its owner alone.
IniFile settingFile() {
    IniFile ini(Paths::SettingIni());
    ini.SetOwnerOnly(true);
    return ini;
}

// A stored index outside the list reads as the default, so a damaged file never saves
// a choice the lists do not have.
int index(const IniFile& ini, const QString& key, int def, int count) {
    // With three entries and a default of 1, a stored 5 or -1 both give 1. The default itself is
    // not checked, so callers must pass one that is inside the list.
    const int i = ini.ReadInteger(Set, key, def);
    return i >= 0 && i < count ? i : def;
}

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Stops saving at the first write that fails; the trace says which and why.
class SaveFailed : public std::exception {};

// Takes the result of a write that has already run. The trace is added before the throw, so
// SaveSettings can catch SaveFailed without reporting it again.
void check(bool written, const IniFile& ini, const QString& key) {
    if (written)
        return;
    TDebugWindow::Add(QStringLiteral("SaveSetting err : ") + key + QStringLiteral(" ") +
                      ini.lastError());
    throw SaveFailed();
}

// The cursor is restored when the returned guard is destroyed, also when an exception passes
// through. The caller has to keep it in a named variable; a discarded result would restore the
// cursor at once.
auto busyCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
}
} // namespace

bool Tfm_setting::IsSerialName(const QString& printerName) {
    return PrinterKind(printerName) == TPrinterKind::Serial;
}

// The order matters: LoadFromFile sets the saved printer name and the relay tick, which
// FillPrinters, ApplyPrinterKind and LoadPorts then use. An exception in the first part is traced,
// and the shop and the ports are still loaded.
void Tfm_setting::FormShow() {
    try {
        LoadFromFile();
        FillPrinters();
        ApplyPrinterKind(cb_printer->currentText());
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("FormShow err : ") + what(e));
    }
    LoadShop();
    LoadPorts();
}

void Tfm_setting::LoadFromFile() {
    IniFile ini = settingFile();
    cb_autologin->setChecked(ini.ReadBool(Set, QStringLiteral("AutoLogin"), true));
    cb_printCnt->setCurrentIndex(index(ini, QStringLiteral("PrintCnt"), 1, cb_printCnt->count()));
    radio_printType->SetItemIndex(index(ini, QStringLiteral("PrintType"), 0, 2));
    radio_printTime->SetItemIndex(index(ini, QStringLiteral("PrintTime"), 0, 2));
    radio_printOrigin->SetItemIndex(index(ini, QStringLiteral("PrintOrigin"), 1, 2));

    // An earlier version kept one switch for all sounds: 1 meant no sound. It is read once.
    const QString soundPlayKey = QStringLiteral("SoundPlay");
    // Only a fallback for sounds without a valid stored index: 0, no sound, if the old switch was
    // 1, otherwise sound 1. It has to be read before the key is deleted below.
    const int soundDefault = ini.ReadInteger(Set, soundPlayKey, 0) == 1 ? 0 : 1;
    cb_sound_d->setCurrentIndex(index(ini, QStringLiteral("SoundFile_D"), soundDefault, 8));
    cb_sound_t->setCurrentIndex(index(ini, QStringLiteral("SoundFile_T"), soundDefault, 8));
    cb_sound_s->setCurrentIndex(index(ini, QStringLiteral("SoundFile_S"), soundDefault, 8));
    if (ini.ReadSection(Set).contains(soundPlayKey, Qt::CaseInsensitive)) {
        if (!ini.DeleteKey(Set, soundPlayKey))
            TDebugWindow::Add(QStringLiteral("FormShow err : SoundPlay ") + ini.lastError());
    }
    radio_repeat->SetItemIndex(index(ini, QStringLiteral("Sound_Repeat"), 2, 3));
    cb_icontop->setChecked(ini.ReadBool(Set, QStringLiteral("IconTop"), true));
    cb_autostart->setChecked(
        ini.ReadBool(Set, QStringLiteral("AutoStart"), SettingsStore::GetAutoRun()));
    // SaveSettings calls SetAutoRun only if the tick differs from this.
    save_autostart = cb_autostart->isChecked();
    save_printerName = ini.ReadString(Set, QStringLiteral("PrinterName"), QString());
    cb_comVPort->setChecked(ini.ReadBool(Set, QStringLiteral("ComVPort"), false));

    ComComboV_Port->clear();
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.portName();
    ComComboV_Port->addItems(SerialNames::StableFirst(ports));
    // Adding to an empty box selects its first entry, which would look like a chosen relay port.
    // LoadPorts puts the stored port in later if the relay is on.
    ComComboV_Port->setCurrentIndex(-1);
    ComComboV_Port->setEditText(QString());
}

void Tfm_setting::FillPrinters() {
    cb_printer->clear();
    // Serial port names first, then the spooler's printers once the printer thread has them:
    // a print server that hangs never holds the window.
    cb_printer->addItems(LocalPrinterList());
    // Undoes the automatic selection of the first entry, so that SelectSavedPrinter can tell from
    // a negative index that nothing matched.
    cb_printer->setCurrentIndex(-1);
    cb_printer->setEditText(QString());
    SelectSavedPrinter();
    if (dm)
        dm->PrinterWorker->Submit(
            TPrinterExchange::Queues(), this,
            [this](const TPrinterExchange::Result& r) { AddQueues(r.queues); });
}

void Tfm_setting::SelectSavedPrinter() {
    // The match is exact, including case. Setting the index from code does not send activated, so
    // no port is changed here.
    for (int i = 0; i < cb_printer->count(); ++i)
        if (cb_printer->itemText(i) == save_printerName)
            cb_printer->setCurrentIndex(i);
    // A printer that is not offered now (unplugged, or a device the list does not know) stays
    // in the box: saving other settings must not erase it, and a test print still reaches it.
    if (cb_printer->currentIndex() < 0 && !save_printerName.isEmpty())
        cb_printer->setEditText(save_printerName);
}

void Tfm_setting::AddQueues(const QList<IPrinterSystem::Queue>& queues) {
    QStringList list;
    for (int i = 0; i < cb_printer->count(); ++i)
        list << cb_printer->itemText(i);
    // Only the entries past this count are new. With 3 names in the box and 2 queues added, the
    // list grows to 5 and mid(3) gives those 2. This relies on AddQueueEntries adding at the end.
    const qsizetype offered = list.size();
    AddQueueEntries(list, queues);
    // What the shop chose or typed meanwhile stays; the stored printer is picked once offered.
    const int index = cb_printer->currentIndex();
    const QString shown = cb_printer->currentText();
    cb_printer->addItems(list.mid(offered));
    // Without a selected entry the text was typed or is a saved name not offered so far. Adding to
    // an empty box would select the first queue, so both the index and the text are put back.
    if (index < 0) {
        cb_printer->setCurrentIndex(-1);
        cb_printer->setEditText(shown);
        if (shown == save_printerName)
            SelectSavedPrinter();
    }
}

// Used while loading, and unlike cb_printerChange it touches no port. The relay box is open only
// for a serial printer with the relay ticked; in the other cases it is also emptied.
void Tfm_setting::ApplyPrinterKind(const QString& printerName) {
    if (IsSerialName(printerName)) {
        ComCombo_BaudRate->setEnabled(true);
        cb_comVPort->setEnabled(true);
        ComComboV_Port->setEnabled(cb_comVPort->isChecked());
        if (!cb_comVPort->isChecked()) {
            ComComboV_Port->setCurrentIndex(-1);
            ComComboV_Port->setEditText(QString());
        }
        return;
    }
    // The tick itself stays as it was; SaveSettings stores the relay as off for such a printer.
    SerialEnabled(false);
    ComComboV_Port->setCurrentIndex(-1);
    ComComboV_Port->setEditText(QString());
}

void Tfm_setting::SerialEnabled(bool on) {
    ComCombo_BaudRate->setEnabled(on);
    cb_comVPort->setEnabled(on);
    ComComboV_Port->setEnabled(on && cb_comVPort->isChecked());
}

void Tfm_setting::LoadShop() {
    {
        // The inner block ends the wait cursor as soon as the shop has been fetched.
        const auto cursor = busyCursor();
        SInfo = GetShopInfo(true);
    }
    lb_phone->setText(SInfo.LoginPhone);
    radio_orderState->SetItemIndex(SInfo.useStop ? 1 : 0);
    // The baseline for SaveSettings, which calls the service only if the choice has moved away
    // from it.
    save_usestop = radio_orderState->ItemIndex();
}

void Tfm_setting::LoadPorts() {
    // Leaves the rate blank for a printer that is not serial. It also matters for a serial one: on
    // a box that is not editable, setCurrentText changes nothing if the text is not in the list,
    // so an old choice would remain.
    ComCombo_BaudRate->setCurrentIndex(-1);
    if (!dm || !IsSerialName(save_printerName))
        return;
    try {
        const IniFile ini = settingFile();
        dm->ComPort->LoadSettings(ini, PrinterSection);
        ComCombo_BaudRate->setCurrentText(dm->ComPort->Settings().BaudRate);
        if (cb_comVPort->isChecked()) {
            dm->ComPort_virtual->LoadSettings(ini, RelaySection);
            ComComboV_Port->setEditText(dm->ComPort_virtual->Settings().Port);
        }
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("FormShow err : ") + what(e));
    }
}

void Tfm_setting::cb_printerChange() {
    const QString name = cb_printer->currentText();
    // Recorded before anything can return, so that the editingFinished check sees this name as
    // handled. The PrinterName key is written only by SaveSettings.
    save_printerName = name;
    if (!IsSerialName(name)) {
        SerialEnabled(false);
        return;
    }
    SerialEnabled(true);
    if (!dm)
        return;
    try {
        // Changes a copy of the current settings, so that the other values of the port are kept.
        // The port takes the new name first and is then asked to store itself.
        TComSettings s = dm->ComPort->Settings();
        s.Port = name;
        dm->ComPort->SetSettings(s);
        IniFile ini = settingFile();
        if (!dm->ComPort->StoreSettings(ini, PrinterSection))
            TDebugWindow::Add(QStringLiteral("cb_printerChange err : ") + ini.lastError());
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("cb_printerChange err : ") + what(e));
    }
}

void Tfm_setting::ComCombo_BaudRateChange() {
    if (!dm || ComCombo_BaudRate->currentIndex() < 0)
        return;
    try {
        TComSettings s = dm->ComPort->Settings();
        s.BaudRate = ComCombo_BaudRate->currentText();
        dm->ComPort->SetSettings(s);
        IniFile ini = settingFile();
        // Thrown so that a failed store ends in the same trace as the port's own exceptions; the
        // relay is then not touched.
        if (!dm->ComPort->StoreSettings(ini, PrinterSection))
            throw std::runtime_error(ini.lastError().toStdString());
        // The relay always runs at the printer port's rate.
        TComSettings v = dm->ComPort_virtual->Settings();
        v.BaudRate = s.BaudRate;
        // The list offers "Custom" as a rate, so the text alone would not be enough for the relay.
        v.CustomBaudRate = s.CustomBaudRate;
        dm->ComPort_virtual->SetSettings(v);
        if (!dm->ComPort_virtual->StoreSettings(ini, RelaySection))
            throw std::runtime_error(ini.lastError().toStdString());
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("ComCombo_BaudRateChange err : ") + what(e));
    }
}

void Tfm_setting::ComComboV_PortChange() {
    const QString name = ComComboV_Port->currentText().trimmed();
    // The trimmed name is compared, so " COM5 " counts as unchanged when the relay is already on
    // COM5. An empty box leaves the port as it is.
    if (!dm || name.isEmpty() || name == dm->ComPort_virtual->Settings().Port)
        return;
    try {
        TComSettings v = dm->ComPort_virtual->Settings();
        v.Port = name;
        // Sets the port only; the relay section is written by SaveSettings.
        dm->ComPort_virtual->SetSettings(v);
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("ComComboV_PortChange err : ") + what(e));
    }
}

void Tfm_setting::cb_comVPortClick() {
    if (!IsSerialName(cb_printer->currentText()))
        return;
    ComComboV_Port->setEnabled(cb_comVPort->isChecked());
    // Unticking drops the port name, so ticking again starts with an empty box. Left empty,
    // SaveSettings turns the relay off again.
    if (!cb_comVPort->isChecked()) {
        ComComboV_Port->setCurrentIndex(-1);
        ComComboV_Port->setEditText(QString());
    }
}

void Tfm_setting::btn_testPrintClick() {
    const QString name = cb_printer->currentText();
    if (name.isEmpty()) {
        ShowMessage(PrinterConnectFailedMessage());
        return;
    }
    // A typed serial name becomes the port's before the test goes out on it.
    if (IsSerialName(name) && dm && dm->ComPort->Settings().Port != name)
        cb_printerChange();
    // A copy, so the test can go to the printer now in the box without changing the loaded shop
    // data.
    TShop shop = SInfo;
    shop.PrinterName = name;
    if (dm)
        PrintAsked(*dm->PrinterWorker, this, name, MakeTestReceipt(shop));
}

void Tfm_setting::PlayPreview(const QComboBox* list) {
    const int choice = list->currentIndex();
    // Covers both "no sound" at index 0 and a box without a selection at -1.
    if (choice <= 0)
        return;
    // The single set, whatever the repetition says.
    ISoundPlayer::instance()->playOnce(SettingsStore::GetSoundFile(choice, 0));
}

void Tfm_setting::img_sound_dClick() {
    PlayPreview(cb_sound_d);
}
void Tfm_setting::img_sound_tClick() {
    PlayPreview(cb_sound_t);
}
void Tfm_setting::img_sound_sClick() {
    PlayPreview(cb_sound_s);
}

void Tfm_setting::btn_logoutClick() {
    if (!AskOkCancel(QStringLiteral("로그아웃 하시겠습니까?")))
        return;
    // Saves only after the question is confirmed; cancelling leaves the window open and the file
    // alone. A failed save is traced inside SaveSettings and does not keep the window from
    // closing.
    SaveSettings();
    done(mrSignedOut);
}

void Tfm_setting::btn_exitClick() {
    SaveSettings();
    done(QDialog::Accepted);
}

// A close request reaches this too, because QDialog turns it into reject, which calls done.
// FUpdate is null before the first show.
void Tfm_setting::done(int result) {
    if (FUpdate)
        FUpdate->CancelUpdate();
    QDialog::done(result);
}

void Tfm_setting::keyPressEvent(QKeyEvent* event) {
    // Escape is the close mark's way out: the choices are kept.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Must be caught before QDialog sees it, which would reject the dialog without saving.
        event->accept();
        btn_exitClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tfm_setting::SaveSettings() {
    try {
        IniFile ini = settingFile();
        const auto writeBool = [&](const QString& key, bool value) {
            check(ini.WriteBool(Set, key, value), ini, key);
        };
        const auto writeInt = [&](const QString& key, int value) {
            check(ini.WriteInteger(Set, key, value), ini, key);
        };
        writeBool(QStringLiteral("AutoLogin"), cb_autologin->isChecked());
        writeInt(QStringLiteral("PrintCnt"), cb_printCnt->currentIndex());
        writeInt(QStringLiteral("PrintType"), radio_printType->ItemIndex());
        writeInt(QStringLiteral("PrintTime"), radio_printTime->ItemIndex());
        writeInt(QStringLiteral("PrintOrigin"), radio_printOrigin->ItemIndex());
        writeBool(QStringLiteral("IconTop"), cb_icontop->isChecked());
        writeInt(QStringLiteral("SoundFile_D"), cb_sound_d->currentIndex());
        writeInt(QStringLiteral("SoundFile_T"), cb_sound_t->currentIndex());
        writeInt(QStringLiteral("SoundFile_S"), cb_sound_s->currentIndex());
        writeInt(QStringLiteral("Sound_Repeat"), radio_repeat->ItemIndex());
        writeBool(QStringLiteral("AutoStart"), cb_autostart->isChecked());
        // Called only on a change, so a start-up entry that already fits the tick is not set
        // again.
        if (cb_autostart->isChecked() != save_autostart)
            SettingsStore::SetAutoRun(cb_autostart->isChecked());

        const int orderState = radio_orderState->ItemIndex();
        writeInt(QStringLiteral("OrderState"), orderState);
        // The file gets the state on each save, but the service is called only if the choice
        // differs from the loaded one. The wait cursor lasts for this block.
        if (orderState != save_usestop) {
            const auto cursor = busyCursor();
            SetUseStop(SInfo, orderState == 1);
        }

        const QString printer = cb_printer->currentText();
        check(ini.WriteString(Set, QStringLiteral("PrinterName"), printer), ini,
              QStringLiteral("PrinterName"));
        if (IsSerialName(printer)) {
            const QString relay = ComComboV_Port->currentText().trimmed();
            // A ticked relay without a port name counts as off: ComVPort is stored as false and
            // the relay section is erased.
            if (relay.isEmpty())
                cb_comVPort->setChecked(false);
            writeBool(QStringLiteral("ComVPort"), cb_comVPort->isChecked());
            if (cb_comVPort->isChecked() && dm) {
                // Takes over a name still being typed, for instance when Escape closes the window
                // before editingFinished was sent. It has to come before StoreSettings, which
                // would otherwise store the previous port.
                ComComboV_PortChange();
                check(dm->ComPort_virtual->StoreSettings(ini, RelaySection), ini, RelaySection);
            } else {
                check(ini.EraseSection(RelaySection), ini, RelaySection);
            }
        } else {
            check(ini.EraseSection(RelaySection), ini, RelaySection);
            // Written as false outright, because the disabled tick may still be set from a serial
            // printer chosen earlier.
            writeBool(QStringLiteral("ComVPort"), false);
        }
    } catch (const SaveFailed&) {
        // Traced where it failed; what was written stays written.
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("SaveSetting err : ") + what(e));
    }
}
