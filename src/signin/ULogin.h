#pragma once

#include "ui/WindowDrag.h"

#include "shared/TShop.h"
#include "support/ReconnectSchedule.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QTimer;
class TClickArea;
class TCorviImgButtom;

// The SMS sign-in window: the account kind, the phone number and the code the service sends to
// it, with a keypad for touch screens. A successful sign-in stores the shop's credentials and
// calls FOKLogin; closing the window calls FFormClose, which ends the program.
class Tfm_login : public QWidget {
    Q_OBJECT
public:
    // Notification callbacks; each receives the window as sender.
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    static constexpr int kPhoneMax = 13;
    static constexpr int kCodeMax = 4;
    static constexpr int kAutoLoginMs = 500;
    // The box of a sign-in the service accepted but setting.ini could not keep; the file's
    // path follows it on a line of its own.
    static QString SignInNotStoredText();

    explicit Tfm_login(QWidget* parent = nullptr);

    TShop SInfo;
    bool isLogout = false;
    TNotifyEvent FOKLogin;
    TNotifyEvent FFormClose;

    // The title band with the logo and the close areas; the title picture below it.
    QWidget* img_top = nullptr;
    QLabel* img_logo = nullptr;
    QLabel* img_title = nullptr;
    TClickArea* btn_exit = nullptr;
    TClickArea* img_exit = nullptr;

    TClickArea* btn_admin = nullptr;
    TCorviImgButtom* img_admin = nullptr;
    QLabel* img_admin2 = nullptr;
    TClickArea* btn_subadmin = nullptr;
    TCorviImgButtom* img_subadmin = nullptr;
    QLabel* img_subadmin2 = nullptr;

    QLineEdit* edit_phone = nullptr;
    TCorviImgButtom* btn_sendsms = nullptr;
    QLineEdit* edit_smspw = nullptr;

    TClickArea* btn_autologin = nullptr;
    TCorviImgButtom* img_autologin = nullptr;
    QLabel* img_autologin2 = nullptr;
    TCorviImgButtom* btn_login = nullptr;

    // The keypad; the key for 3 is btn_key.
    TCorviImgButtom* btn_key1 = nullptr;
    TCorviImgButtom* btn_key2 = nullptr;
    TCorviImgButtom* btn_key = nullptr;
    TCorviImgButtom* btn_key4 = nullptr;
    TCorviImgButtom* btn_key5 = nullptr;
    TCorviImgButtom* btn_key6 = nullptr;
    TCorviImgButtom* btn_key7 = nullptr;
    TCorviImgButtom* btn_key8 = nullptr;
    TCorviImgButtom* btn_key9 = nullptr;
    TCorviImgButtom* btn_key0 = nullptr;
    TCorviImgButtom* btn_key_clear = nullptr;
    TCorviImgButtom* btn_key_back = nullptr;

    QTimer* Timer_AutoLogin = nullptr;

    // The keypad's digit keys in reading order 1 … 9, 0.
    QList<TCorviImgButtom*> DigitKeys() const;
    // The box the keypad writes into: the code box while it has the focus, else the phone box.
    QLineEdit* KeypadTarget() const;
    // True while the owner account is chosen.
    bool IsAdminChosen() const;

    void FormShow();
    void btn_adminClick();
    void btn_subadminClick();
    void btn_autologinClick();
    void edit_phoneChange();
    void btn_key_number_Click(TCorviImgButtom* Sender);
    void btn_key_number_MouseDown(TCorviImgButtom* Sender, Qt::MouseButton Button);
    void btn_key_number_MouseUp(TCorviImgButtom* Sender, Qt::MouseButton Button);
    void btn_key_clearClick();
    void btn_key_backClick();
    void btn_sendsmsClick();
    void btn_loginClick();
    // Enter in the code box signs in; true when the key was taken.
    bool edit_smspwKeyDown(int Key);
    void Timer_AutoLoginTimer();
    void btn_exitClick();

    // The two requests to the service.
    void SendAuthSms();
    bool AuthSmsLogin();

    // An automatic sign-in that could not reach the service (a shop computer often starts
    // before its network) is tried again on the reconnect schedule, and at once when the
    // network comes back, until the user does anything in the window. A refusal (a refused
    // code, an HTTP 401, 403 or other 4xx, an untrusted certificate) is said once and not tried
    // again. A service that answered with Retry-After (ms, -1 for none) sets the next try.
    void WaitForNetwork(qint64 retryAfterMs = -1);
    void CancelWaiting();
    bool IsWaitingForNetwork() const { return FWaiting; }
    // True while a sign-in the window started by itself is under way.
    bool IsAutomaticSignIn() const { return FAutomatic; }
    int RetryInterval() const { return FRetrySchedule.Scheduled(); }
    QLabel* lb_network = nullptr;
    QTimer* Timer_Retry = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildComponents();
    void buildKeypad();
    void wireKeypad();
    void appendDigit(QLineEdit* box, const QString& digit);

    void buildWaiting();
    void retrySignIn();
    bool FAutomatic = false;
    bool FWaiting = false;
    TReconnectSchedule FRetrySchedule{nullptr};
    QObject* FActionWatch = nullptr;
    bool FFormatting = false;
    bool FPlaced = false;
    // The title band moves the window.
    TWindowDrag FDrag{this, true};
};
