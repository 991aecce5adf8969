#include "Scenes.h"

#include "platform/IMessageBox.h"
#include "platform/MessageDialog.h"
#include "platform/Paths.h"
#include "print/PrinterStatus.h"
#include "print/ReceiptPrint.h"
#include "settings/IniFile.h"
#include "settingswindow/USetting.h"
#include "signin/ULogin.h"
#include "ui/CorviImgButton.h"
#include "ui/RadioGroup.h"
#include "ui/UiArt.h"
#include "wait/UWait.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
Tfm_login* signIn(QWidget* w) {
    return static_cast<Tfm_login*>(w);
}

void pressKey(TCorviImgButtom* key) {
    const QPointF at(key->width() / 2.0, key->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, key->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(key, &press);
}
// A signed-in shop's settings as a fresh install leaves them; no service is asked (a closed
// port refuses at once).
QWidget* makeSettings() {
    qputenv("BRIVANTA_ORDER_HOST", "127.0.0.1:9");
    QDir().mkpath(Paths::DataDir());
    IniFile ini(Paths::SettingIni());
    ini.WriteString(QStringLiteral("SET"), QStringLiteral("LoginPhone"),
                    QStringLiteral("010-1234-5678"));
    ini.WriteString(QStringLiteral("SET"), QStringLiteral("ShopId"), QStringLiteral("shop-1001"));
    return new Tfm_setting();
}

// The tray icon at the sizes tray hosts ask for, on a dark and on a light panel.
QWidget* makeTrayIcons() {
    auto* w = new QWidget();
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto* rows = new QVBoxLayout(w);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const char* ground : {"#333333", "#eceef1"}) {
        auto* band = new QWidget(w);
        band->setAutoFillBackground(true);
        QPalette pal = band->palette();
        pal.setColor(QPalette::Window, QColor(ground));
        band->setPalette(pal);
        auto* row = new QHBoxLayout(band);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(14);
        for (const int size : {16, 22, 24, 32, 48}) {
            auto* icon = new QLabel(band);
            icon->setPixmap(UiArt::ProgramIcon().pixmap(size, size));
            row->addWidget(icon, 0, Qt::AlignVCenter);
        }
        rows->addWidget(band);
    }
    return w;
}
} // namespace

QList<Scene> AllScenes() {
    const auto makeSignIn = [] { return static_cast<QWidget*>(new Tfm_login()); };
    // The widget, its order socket pointed at a closed port.
    const auto makeWait = [] {
        qputenv("BRIVANTA_ORDER_HOST", "127.0.0.1:9");
        return static_cast<QWidget*>(new Tfm_wait());
    };
    return {
        {QStringLiteral("signin-idle"), makeSignIn, [](QWidget*) {}},
        {QStringLiteral("signin-typed"), makeSignIn,
         [](QWidget* w) {
             Tfm_login* f = signIn(w);
             f->edit_phone->setText(QStringLiteral("01012345678"));
             f->edit_smspw->setText(QStringLiteral("12"));
         }},
        {QStringLiteral("signin-keypad"), makeSignIn,
         [](QWidget* w) {
             Tfm_login* f = signIn(w);
             f->edit_phone->setText(QStringLiteral("010-1234"));
             pressKey(f->btn_key5);
         }},
        {QStringLiteral("signin-message"), makeSignIn,
         [](QWidget* w) {
             Tfm_login* f = signIn(w);
             f->edit_phone->setText(QStringLiteral("010-1234-5678"));
             f->edit_smspw->setText(QStringLiteral("12"));
             f->btn_loginClick();
         }},
        {QStringLiteral("wait-widget"), makeWait,
         [](QWidget* w) { static_cast<Tfm_wait*>(w)->lb_cnt->setText(QStringLiteral("7")); }, true},
        // The printer out of paper: its line in red under the orders it holds.
        {QStringLiteral("wait-widget-paper-out"), makeWait,
         [](QWidget* w) {
             auto* f = static_cast<Tfm_wait*>(w);
             f->lb_cnt->setText(QStringLiteral("3"));
             f->ShowPrinterLine(QStringLiteral("용지 없음"), true);
         },
         true},
        {QStringLiteral("settings"), makeSettings,
         [](QWidget* w) {
             auto* f = static_cast<Tfm_setting*>(w);
             f->cb_printer->setEditText(QStringLiteral("ttyUSB0"));
             f->cb_printerChange();
             f->ComCombo_BaudRate->setCurrentText(QStringLiteral("9600"));
             f->radio_orderState->SetItemIndex(0);
         },
         true},
        {QStringLiteral("tray-icon"), makeTrayIcons, [](QWidget*) {}},
        // The sign-in cycle's failure, its long text whole, in front of the sign-in window.
        {QStringLiteral("signin-failure-box"), makeSignIn,
         [](QWidget*) {
             ShowMessage(QStringLiteral(
                 "로그인에 실패했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요."));
         }},
        // The serial printer's question in front of the stay-on-top widget, which stands where
        // the question opens. Shown without waiting for its answer, for the picture.
        {QStringLiteral("widget-serial-question"), makeWait,
         [](QWidget* w) {
             w->move(447, 300);
             auto* box =
                 new MessageDialog(QStringLiteral("브리반타"), PrintRetryQuestion(), true, true);
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->show();
         },
         true},
        // A printer port this user may not open: under the box's text, the group to join.
        {QStringLiteral("printer-permission-box"), makeWait,
         [](QWidget* w) {
             w->move(447, 300);
             TPrinterExchange::Result refused;
             refused.accessGroup = QStringLiteral("dialout");
             auto* box = new MessageDialog(QStringLiteral("브리반타"),
                                           PrinterConnectFailedMessage(refused), false, true);
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->show();
         },
         true},
        // A spooler queue that does not print now holds the receipts; the widget says so.
        {QStringLiteral("wait-widget-paused"), makeWait,
         [](QWidget* w) {
             auto* f = static_cast<Tfm_wait*>(w);
             f->lb_cnt->setText(QStringLiteral("12"));
             f->ShowPrinterLine(PrinterStateText(TPrinterState::Paused), true);
         },
         true},
    };
}
