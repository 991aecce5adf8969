#pragma once

#include "ui/WindowDrag.h"

#include "platform/IPrinterSystem.h"
#include "shared/TShop.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class NotifierUpdate;
class TClickArea;
class TCorviImgButtom;
class TRadioGroup;
class TCalmStyle;

// The settings window: printing, printer, sounds, start-up and order taking. It loads its
// controls from setting.ini and the service when it opens and writes them back when it is
// closed with its close button or with logout. The serial controls act on the data module's
// ports at once.
class Tfm_setting : public QDialog {
    Q_OBJECT
public:
    // The result after a confirmed logout; the close button and Escape give Accepted after
    // saving, a close request (Alt+F4) Rejected without saving.
    static constexpr int mrSignedOut = 2;

    explicit Tfm_setting(QWidget* parent = nullptr);
    ~Tfm_setting() override;

    TShop SInfo;
    bool save_autostart = false;
    int save_usestop = 0;
    QString save_printerName;

    QWidget* img_top = nullptr;
    QLabel* img_logo = nullptr;
    TClickArea* btn_exit = nullptr;
    TClickArea* img_exit = nullptr;

    QFrame* Panel1 = nullptr;
    QLabel* lb_phone = nullptr;
    TCorviImgButtom* btn_logout = nullptr;

    QFrame* Panel2 = nullptr;
    QComboBox* cb_printer = nullptr;
    QComboBox* ComCombo_BaudRate = nullptr;
    TCorviImgButtom* btn_testPrint = nullptr;
    QCheckBox* cb_comVPort = nullptr;
    QComboBox* ComComboV_Port = nullptr;

    QFrame* Panel3 = nullptr;
    QComboBox* cb_printCnt = nullptr;
    TRadioGroup* radio_printType = nullptr;
    TRadioGroup* radio_printTime = nullptr;
    TRadioGroup* radio_printOrigin = nullptr;

    QFrame* Panel13 = nullptr;
    TRadioGroup* radio_orderState = nullptr;

    QFrame* Panel11 = nullptr;
    QCheckBox* cb_autologin = nullptr;
    QCheckBox* cb_icontop = nullptr;
    QCheckBox* cb_autostart = nullptr;

    QFrame* Panel12 = nullptr;
    QComboBox* cb_sound_d = nullptr;
    QComboBox* cb_sound_t = nullptr;
    QComboBox* cb_sound_s = nullptr;
    TClickArea* img_sound_d = nullptr;
    TClickArea* img_sound_t = nullptr;
    TClickArea* img_sound_s = nullptr;
    TRadioGroup* radio_repeat = nullptr;

    // The program's version and the installer download; empty and hidden until the updater
    // fills them in.
    QFrame* Panel4 = nullptr;
    QLabel* lb_version = nullptr;
    QProgressBar* ProgressBar = nullptr;
    // The version check and the update, one per opening of the window.
    NotifierUpdate* FUpdate = nullptr;
    void lb_versionClick();

    void FormShow();
    void cb_printerChange();
    void ComCombo_BaudRateChange();
    void ComComboV_PortChange();
    void cb_comVPortClick();
    void btn_testPrintClick();
    void img_sound_dClick();
    void img_sound_tClick();
    void img_sound_sClick();
    void btn_logoutClick();
    void btn_exitClick();
    // Writes the controls to setting.ini in their order; stops at the first failure.
    void SaveSettings();

private:
    // The last step of the opening: asks the update host and sets the version label.
    void StartVersionCheck();
    void showVersion();

public:
    // True when the printer name goes to a serial port.
    static bool IsSerialName(const QString& printerName);

    // Every way the window ends stops a running download first.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildComponents();
    void buildPrinterPanel();
    void buildPrintPanel();
    void buildRightPanels();
    void buildSoundPanel();
    void LoadFromFile();
    void FillPrinters();
    void SelectSavedPrinter();
    // The spooler's queues, as the printer thread listed them, added to the printer box.
    void AddQueues(const QList<IPrinterSystem::Queue>& queues);
    void ApplyPrinterKind(const QString& printerName);
    void LoadShop();
    void LoadPorts();
    void SerialEnabled(bool on);
    void PlayPreview(const QComboBox* list);

    TCalmStyle* FStyle = nullptr;
    bool FShown = false;
    TWindowDrag FDrag{this, true};
};
